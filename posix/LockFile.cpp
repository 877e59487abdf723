#include "posix/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

namespace quarno::posix {

LockFile::LockFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{}

namespace {

// flock() asked again when a signal cuts it short; false with errno set on failure.
bool flockRetrying(int fd, int operation)
{
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace

bool LockFile::lock() { return flockRetrying(fd_.get(), LOCK_EX); }

bool LockFile::tryLockShared() { return flockRetrying(fd_.get(), LOCK_SH | LOCK_NB); }

bool LockFile::tryLock() { return flockRetrying(fd_.get(), LOCK_EX | LOCK_NB); }

bool LockFile::lock(std::chrono::steady_clock::time_point tellAt, const std::function<void()>& onWait)
{
    while (!tryLock()) {
        if (errno != EWOULDBLOCK)
            return false;
        if (std::chrono::steady_clock::now() >= tellAt) {
            if (onWait)
                onWait();
            return lock();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void LockFile::unlock() { ::flock(fd_.get(), LOCK_UN); }

}  // namespace quarno::posix
