#include "posix/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace quarno::posix {

ReplacementFile::ReplacementFile(std::string dir, const std::string& name, Naming naming)
    : dir_(std::move(dir)),
      path_(dir_.empty() || dir_.back() == '/' ? dir_ + name : dir_ + '/' + name)
{
    if (naming == Naming::Unique) {
        path_ += "XXXXXX";
        fd_.reset(::mkostemp(path_.data(), O_CLOEXEC));
    } else {
        fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    made_ = fd_.valid();
}

ReplacementFile::~ReplacementFile()
{
    fd_.reset();
    if (made_ && !replaced_)
        ::unlink(path_.c_str());
}

int ReplacementFile::sync(int mode)
{
    if ((mode >= 0 && ::fchmod(fd_.get(), static_cast<mode_t>(mode)) != 0) || ::fsync(fd_.get()) != 0)
        return errno;
    return 0;
}

int ReplacementFile::close()
{
    // close() gives up the number even when it fails: it must never be closed twice.
    return ::close(fd_.release()) != 0 ? errno : 0;
}

int ReplacementFile::replace(const std::string& target)
{
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return errno;
    replaced_ = true;
    const Fd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        (void)::fsync(folder.get());
    return 0;
}

}  // namespace quarno::posix
