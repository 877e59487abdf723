#include "base/Reporter.h"

#include <ostream>

namespace pkzip {

namespace {
void emit(std::ostream& s, const std::string& path, const std::string& reason)
{
    s << "PKZIP.EXE: \"" << path << "\": " << reason << '\n' << std::flush;
}
}  // namespace

void Reporter::warn(const std::string& path, const std::string& reason)
{
    std::lock_guard lk(m_);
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
