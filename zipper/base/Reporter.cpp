/*
 * Each message goes to the listener first and to its stream second, both under one mutex, so that
 * lines from different threads never mix and a progress line can be wiped before the text appears.
 */
#include "base/Reporter.h"

#include <ostream>

#include "posix/TerminalText.h"

namespace pkzip {

namespace {
// Names and reasons come from outside (file names, archive entries): nothing reaches a
// terminal raw.
void emit(std::ostream& s, const std::string& path, const std::string& reason)
{
    s << "PKZIP.EXE: " << quarno::posix::quotedName(path) << ": " << quarno::posix::shownLine(reason) << '\n'
      << std::flush;
}
}  // namespace

void Reporter::warn(const std::string& path, const std::string& reason)
{
    std::lock_guard lk(m_);
    // Set under the lock and never cleared; updateArchive reads it through warned() to return
    // kWarnings instead of kOk.
    warned_ = true;
    if (progress_)
        progress_->message(Progress::Kind::Warning, path, reason);
    emit(err_, path, reason);
}

void Reporter::error(const std::string& path, const std::string& reason)
{
    std::lock_guard lk(m_);
    if (progress_)
        progress_->message(Progress::Kind::Error, path, reason);
    emit(err_, path, reason);
}

void Reporter::info(const std::string& path, const std::string& reason)
{
    std::lock_guard lk(m_);
    if (progress_)
        progress_->message(Progress::Kind::Info, path, reason);
    // Quiet silences only the printed line: the listener has been told already.
    if (!quiet_)
        emit(out_, path, reason);
}

void Reporter::note(const std::string& path, const std::string& reason)
{
    std::lock_guard lk(m_);
    if (progress_)
        progress_->message(Progress::Kind::Note, path, reason);
    emit(err_, path, reason);
}

}  // namespace pkzip
