#pragma once
// An advisory lock on a file of its own, held while the lock file is open: the kernel drops it
// when its holder ends, however that happens.
#include <chrono>
#include <functional>
#include <string>

#include "posix/Fd.h"

struct stat;

namespace quarno::posix {

// Whether anyone holds a lock of any kind on the file `st` describes, as the kernel's table of
// locks (/proc/locks) tells: for a file this user may not open to ask. A file of our own made in
// `probeFolder` (on the same file system) is locked first, to see that the table names files
// there as stat() does; Unknown when it does not, or the table cannot be read.
enum class LockState { Free, Held, Unknown };
LockState lockStateOf(const struct stat& st, const std::string& probeFolder);

class LockFile {
public:
    LockFile() = default;
    // Opens `path` for locking, made 0600 when missing and never through a symbolic link;
    // valid() is false when that failed, with errno telling why.
    explicit LockFile(const std::string& path);
    // A lock file its caller opened in a way of its own.
    explicit LockFile(Fd fd) : fd_(std::move(fd)) {}

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // The exclusive lock, waited for as long as it takes. False with errno set on failure.
    bool lock();
    // The exclusive lock when no one holds it; false with errno set (EWOULDBLOCK: someone does).
    bool tryLock();
    // The exclusive lock, asked for every few milliseconds until `tellAt`; after that `onWait`
    // (when given) is called once and the lock waited for as long as it takes, so that a caller
    // can tell why it stands still. False with errno set on failure.
    bool lock(std::chrono::steady_clock::time_point tellAt, const std::function<void()>& onWait);
    // A shared lock when no one holds the exclusive one: many may hold it at once, and while
    // they do, no one has the exclusive lock. False with errno set (EWOULDBLOCK: someone has).
    bool tryLockShared();
    // Gives the lock back and keeps the file open, to be locked again.
    void unlock();

private:
    Fd fd_;
};

}  // namespace quarno::posix
