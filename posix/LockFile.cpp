#include "posix/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

namespace {

// Whether /proc/locks lists a lock (held or waited for) on device `dev`, inode `ino`; nullopt
// when the table cannot be read. Its lines name the file as "MAJOR:MINOR:INODE", in hex, hex and
// decimal: "1: OFDLCK ADVISORY  WRITE -1 00:2b:5663 0 0".
std::optional<bool> tableLists(dev_t dev, ino_t ino)
{
    FILE* table = std::fopen("/proc/locks", "re");
    if (!table)
        return std::nullopt;
    bool found = false;
    char line[512];
    while (!found && std::fgets(line, sizeof line, table)) {
        char* rest = nullptr;
        for (char* word = ::strtok_r(line, " \t\n", &rest); word; word = ::strtok_r(nullptr, " \t\n", &rest)) {
            unsigned major = 0, minor = 0;
            unsigned long long inode = 0;
            int used = 0;
            if (std::sscanf(word, "%x:%x:%llu%n", &major, &minor, &inode, &used) == 3 && word[used] == '\0') {
                found = makedev(major, minor) == dev && inode == ino;
                break;
            }
        }
    }
    const bool failed = std::ferror(table) != 0;
    std::fclose(table);
    if (failed)
        return std::nullopt;
    return found;
}

}  // namespace

LockState lockStateOf(const struct stat& st, const std::string& probeFolder)
{
    Fd probe(::open(probeFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!probe.valid()) {  // a file system without nameless files: one that is removed at once
        std::string name = probeFolder + "/.lock-probe-XXXXXX";
        probe.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (!probe.valid())
            return LockState::Unknown;
        ::unlink(name.c_str());
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    struct stat own {};
    if (::fcntl(probe.get(), F_OFD_SETLK, &fl) != 0 || ::fstat(probe.get(), &own) != 0)
        return LockState::Unknown;
    const std::optional<bool> seesOwn = tableLists(own.st_dev, own.st_ino);
    if (!seesOwn || !*seesOwn)
        return LockState::Unknown;
    const std::optional<bool> held = tableLists(st.st_dev, st.st_ino);
    if (!held)
        return LockState::Unknown;
    return *held ? LockState::Held : LockState::Free;
}

void LockFile::unlock() { ::flock(fd_.get(), LOCK_UN); }

}  // namespace quarno::posix
