#include "io/SafeFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <random>
#include <utility>

#include "base/Errors.h"
#include "posix/FullIo.h"

namespace pkzip {

namespace {

constexpr std::string_view kLockMarker = "PKZIP.EXE lock file, removed when its run ends\n";
constexpr std::string_view kTempRecord = "temporary file: ";

std::string join(const std::string& dir, const std::string& name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + '/' + name;
}

// What this run created, for the signal handler, which may only use what is set up already.
// A path is complete before it is published, and a temporary path is never rewritten while
// published: a second temporary file takes the other slot.
char g_tempSlots[2][4096];
char g_lockSlot[4096];
std::atomic<const char*> g_temp {nullptr}, g_lock {nullptr};
unsigned g_tempCount = 0;
static_assert(std::atomic<const char*>::is_always_lock_free);
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeOursAndDie(int sig)
{
    if (const char* t = g_temp.load(std::memory_order_acquire))
        ::unlink(t);
    if (const char* l = g_lock.load(std::memory_order_acquire))
        ::unlink(l);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void publish(std::atomic<const char*>& flag, char (&slot)[4096], const std::string& path)
{
    if (path.size() >= sizeof slot)
        return;
    std::memcpy(slot, path.c_str(), path.size() + 1);
    flag.store(slot, std::memory_order_release);
}

bool writeAll(int fd, std::string_view s, off_t at)
{
    return quarno::posix::pwriteFull(fd, s.data(), s.size(), static_cast<uint64_t>(at));
}

}  // namespace

std::string newTempFileName(const std::string& archiveName)
{
    std::random_device rd;
    return tempFileName(archiveName, (static_cast<uint64_t>(rd()) << 32) ^ rd());
}

bool hasLockMarker(int fd)
{
    char buf[kLockMarker.size()];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, 0)) < 0 && errno == EINTR) {}
    return n == static_cast<ssize_t>(sizeof buf) && std::string_view(buf, sizeof buf) == kLockMarker;
}

ArchiveLock::ArchiveLock(const std::string& dir, const std::string& archiveName, const std::function<void()>& onWait)
    : dir_(dir),
      archiveName_(archiveName),
      path_(join(dir, lockFileName(archiveName)))
{
    // A signal the caller ignores (nohup) stays ignored.
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        ::sigaction(kCleanupSignals[i], nullptr, &saved_[i]);
        if (saved_[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = removeOursAndDie;
        sigemptyset(&sa.sa_mask);
        for (int s : kCleanupSignals)
            sigaddset(&sa.sa_mask, s);
        ::sigaction(kCleanupSignals[i], &sa, nullptr);
    }
    try {
        acquire(onWait);
    } catch (...) {
        restoreSignals();
        throw;
    }
}

int ArchiveLock::openOrCreate()
{
    for (;;) {
        // Only the lock is needed from a file that is there already; writing is for our own.
        Fd fd(::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid() && (errno == EACCES || errno == EPERM))
            fd.reset(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid()) {
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
                throw ZipError(kError, path_, "cannot lock: it is not a regular file");
            return fd.release();
        }
        if (errno == ELOOP)
            throw ZipError(kError, path_,
                           "a symbolic link stands where the lock file goes: not followed, nothing written");
        if (errno != ENOENT)
            throw ZipError(exitCodeForCreateErrno(errno), path_, "cannot open lock file: " + errnoText(errno));
        // Named only once it bears the marker, so that no zipper ever finds our lock file without it.
        Fd unnamed(::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (unnamed.valid()) {
            if (!writeAll(unnamed.get(), kLockMarker, 0))
                throw ZipError(exitCodeForWriteErrno(errno), path_, "cannot create lock file: " + errnoText(errno));
            const std::string self = "/proc/self/fd/" + std::to_string(unnamed.get());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return unnamed.release();
            if (errno == EEXIST)
                continue;
        }
        // Without unnamed files or /proc: created, then marked.
        fd.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() && errno == EEXIST)
            continue;
        if (!fd.valid())
            throw ZipError(exitCodeForCreateErrno(errno), path_, "cannot create lock file: " + errnoText(errno));
        if (!writeAll(fd.get(), kLockMarker, 0)) {
            const int err = errno;
            ::unlink(path_.c_str());
            throw ZipError(exitCodeForWriteErrno(err), path_, "cannot create lock file: " + errnoText(err));
        }
        return fd.release();
    }
}

void ArchiveLock::acquire(const std::function<void()>& onWait)
{
    // Asked for during the first second, so that a long wait can be told, and told once.
    const auto tellAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool told = false;
    const auto tell = [&] {
        if (!std::exchange(told, true) && onWait)
            onWait();
    };
    // A lock file unlinked by its previous holder is stale: retry on the new one.
    for (;;) {
        lock_ = quarno::posix::LockFile(Fd(openOrCreate()));
        if (!lock_.lock(tellAt, tell))
            throw ZipError(kError, path_, "cannot lock: " + errnoText(errno));
        struct stat onDisk {};
        if (::fstat(lock_.fd(), &st_) == 0 && ::stat(path_.c_str(), &onDisk) == 0 && onDisk.st_dev == st_.st_dev
            && onDisk.st_ino == st_.st_ino) {
            takeOver();
            return;
        }
        lock_ = {};
    }
}

void ArchiveLock::takeOver()
{
    owned_ = (::fcntl(lock_.fd(), F_GETFL) & O_ACCMODE) == O_RDWR && hasLockMarker(lock_.fd());
    if (!owned_)
        return;
    publish(g_lock, g_lockSlot, path_);
    // A run killed before it finished leaves the name of its temporary file.
    char buf[512];
    ssize_t n;
    while ((n = ::pread(lock_.fd(), buf, sizeof buf, static_cast<off_t>(kLockMarker.size()))) < 0 && errno == EINTR) {}
    const std::string_view rest(buf, n > 0 ? static_cast<size_t>(n) : 0);
    if (rest.substr(0, kTempRecord.size()) == kTempRecord) {
        const std::string_view line = rest.substr(kTempRecord.size());
        const size_t end = line.find('\n');
        const std::string name(line.substr(0, end));
        if (end != std::string_view::npos && isTempFileName(name, archiveName_))
            ::unlink(join(dir_, name).c_str());
    }
    if (::ftruncate(lock_.fd(), static_cast<off_t>(kLockMarker.size())) != 0) {
        // Only the note of a temporary file stays, and its file is gone.
    }
}

void ArchiveLock::recordTemp(const std::string& tempName)
{
    if (owned_) {
        // Best effort: without the note, a killed run's temporary file is merely left in place.
        (void)writeAll(lock_.fd(), std::string(kTempRecord) + tempName + "\n", static_cast<off_t>(kLockMarker.size()));
    }
}

void ArchiveLock::restoreSignals()
{
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        ::sigaction(kCleanupSignals[i], &saved_[i], nullptr);
}

ArchiveLock::~ArchiveLock()
{
    g_lock.store(nullptr, std::memory_order_release);
    restoreSignals();
    if (owned_)
        ::unlink(path_.c_str());  // while still locked, so no one locks the file on its way out
    lock_ = {};
}

TempFile::TempFile(const std::string& dir, const std::string& name, ArchiveLock& lock, mode_t mode)
{
    lock.recordTemp(name);
    file_.emplace(dir, name, quarno::posix::ReplacementFile::Naming::Exact, mode);
    if (!file_->valid())
        throw ZipError(exitCodeForCreateErrno(errno), path(), "cannot create temporary file: " + errnoText(errno));
    publish(g_temp, g_tempSlots[g_tempCount++ % 2], path());
}

TempFile::~TempFile() { g_temp.store(nullptr, std::memory_order_release); }

void TempFile::finish()
{
    if (const int err = file_->sync())
        throw ZipError(exitCodeForWriteErrno(err), path(), "cannot write: " + errnoText(err));
}

void TempFile::replace(const std::string& target)
{
    if (const int err = file_->replace(target))
        throw ZipError(exitCodeForCreateErrno(err), target, "cannot replace the archive: " + errnoText(err));
    g_temp.store(nullptr, std::memory_order_release);
}

}  // namespace pkzip
