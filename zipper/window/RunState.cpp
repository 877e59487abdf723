/*
 * Calls from the working threads add to running totals and a message list under one mutex, and the
 * snapshot copies them out under the same mutex, so a reader sees one consistent moment.
 */
#include "window/RunState.h"

namespace pkzip {

void RunState::found(uint64_t bytes)
{
    std::lock_guard lk(m_);
    total_ += bytes;
}

void RunState::packed(const std::string& path, uint64_t bytes)
{
    std::lock_guard lk(m_);
    done_ += bytes;
    if (file_ != path)
        file_ = path;
}

void RunState::message(Kind kind, const std::string& path, const std::string& reason)
{
    std::lock_guard lk(m_);
    if (kind == Kind::Note) {
        file_ = reason;  // shown where the file being packed goes, until packing starts
    } else if (kind == Kind::Info) {
        summary_ = reason;
    } else {
        messages_.push_back("\"" + path + "\": " + reason);
    }
}

void RunState::finish(int exitCode)
{
    std::lock_guard lk(m_);
    finished_ = true;
    exitCode_ = exitCode;
}

RunState::Snapshot RunState::snapshot(size_t firstMessage) const
{
    std::lock_guard lk(m_);
    Snapshot s;
    s.total = total_;
    s.done = done_;
    s.file = file_;
    // A caller that has taken 3 of 5 messages passes 3 and gets the last two; at 5 or more the
    // copy stays empty.
    if (firstMessage < messages_.size())
        s.messages.assign(messages_.begin() + static_cast<long>(firstMessage), messages_.end());
    s.summary = summary_;
    s.finished = finished_;
    s.exitCode = exitCode_;
    return s;
}

}  // namespace pkzip
