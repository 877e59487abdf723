/*
 * Serialises runs that update the same archive and puts the finished archive in place by renaming
 * a temporary file. ArchiveLock installs the signal handlers that also clean up after TempFile, so
 * a temporary file is covered only while a lock object exists. Both publish their paths in buffers
 * shared by the whole process, which leaves room for one of each at a time. removeStaleTempFiles
 * depends on the process id that TempFile writes into its file names.
 */
#include "SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <thread>

#include "Errors.h"
#include "FileSpec.h"

namespace pkzip {

namespace {

// An empty folder gives the bare name, relative to the current directory; "/" gets no second
// slash.
std::string join(const std::string& dir, const std::string& name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + '/' + name;
}

// What this run created, for the signal handler, which may only use what is set up already.
char g_tempPath[4096];
char g_lockPath[4096];
// Each flag goes up only after its path is completely copied, so the handler never unlinks a
// half-written name.
volatile sig_atomic_t g_haveTemp = 0, g_haveLock = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Uses only calls that are allowed in a signal handler. Raising the signal again with its default
// action lets the parent see a death by that signal instead of a normal exit.
extern "C" void removeOursAndDie(int sig)
{
    if (g_haveTemp)
        ::unlink(g_tempPath);
    if (g_haveLock)
        ::unlink(g_lockPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

bool remember(char (&slot)[4096], const std::string& path)
{
    // The terminating null needs a byte too: 4095 characters fit, 4096 do not. The run goes on
    // after false, but the handler then leaves that file behind.
    if (path.size() >= sizeof slot)
        return false;
    std::memcpy(slot, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

ArchiveLock::ArchiveLock(const std::string& dir, const std::string& archiveName, const std::function<void()>& onWait)
    : path_(join(dir, lockFileName(archiveName)))
{
    // A signal the caller ignores (nohup) stays ignored.
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        ::sigaction(kCleanupSignals[i], nullptr, &saved_[i]);
        if (saved_[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction sa {};
        sa.sa_handler = removeOursAndDie;
        sigemptyset(&sa.sa_mask);
        // The three signals hold each other back while the handler runs, so a second one cannot
        // interrupt the cleanup.
        for (int s : kCleanupSignals)
            sigaddset(&sa.sa_mask, s);
        ::sigaction(kCleanupSignals[i], &sa, nullptr);
    }
    try {
        acquire(onWait);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the old handlers are put
        // back here.
        restoreSignals();
        throw;
    }
}

void ArchiveLock::acquire(const std::function<void()>& onWait)
{
    const auto waitFrom = std::chrono::steady_clock::now();
    bool told = false;
    // A lock file unlinked by its previous holder is stale: retry on the new one.
    for (;;) {
        // Opening an existing lock file is normal: flock decides who owns it, not the file's
        // existence.
        fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_.valid())
            throw ZipError(exitCodeForCreateErrno(errno), path_, "cannot create lock file: " + errnoText(errno));
        // Polled for the first second, so that a long wait can be told.
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                throw ZipError(kError, path_, "cannot lock: " + errnoText(errno));
            if (!told && std::chrono::steady_clock::now() - waitFrom >= std::chrono::seconds(1)) {
                told = true;
                if (onWait)
                    onWait();
            }
            // Once the wait has been told there is nothing left to time, so a blocking flock
            // replaces the polling; an interrupted call is repeated.
            if (told) {
                while (::flock(fd_.get(), LOCK_EX) != 0) {
                    if (errno != EINTR)
                        throw ZipError(kError, path_, "cannot lock: " + errnoText(errno));
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        struct stat onDisk {};
        // The lock counts only if the path still leads to the locked file. Say B waits on inode
        // 10, its holder unlinks it and C creates inode 11: B then gets the lock on 10, finds 11
        // at the path and tries again.
        if (::fstat(fd_.get(), &st_) == 0 && ::stat(path_.c_str(), &onDisk) == 0 && onDisk.st_dev == st_.st_dev
            && onDisk.st_ino == st_.st_ino) {
            // Not earlier: during the wait the file belongs to another run, and a signal here must
            // not remove it.
            if (remember(g_lockPath, path_))
                g_haveLock = 1;
            return;
        }
        fd_.reset();
    }
}

void ArchiveLock::restoreSignals()
{
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        ::sigaction(kCleanupSignals[i], &saved_[i], nullptr);
}

ArchiveLock::~ArchiveLock()
{
    // Lowered first, because after the release the same path may be the lock file of the next run.
    g_haveLock = 0;
    restoreSignals();
    ::unlink(path_.c_str());  // while still locked, so no one locks the file on its way out
    fd_.reset();
}

TempFile::TempFile(const std::string& dir, const std::string& archiveName) : dir_(dir)
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path_ = join(dir,
                     tempFilePrefix(archiveName) + std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000));
        // Never more open than the archive: its mode is only given at commit.
        fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        // Only a name that is already taken is worth another random number; any other error ends
        // the loop with errno intact for the message.
        if (fd_.valid() || errno != EEXIST)
            break;
    }
    if (!fd_.valid())
        throw ZipError(exitCodeForCreateErrno(errno), path_, "cannot create temporary file: " + errnoText(errno));
    if (remember(g_tempPath, path_))
        g_haveTemp = 1;
}

TempFile::~TempFile()
{
    g_haveTemp = 0;
    fd_.reset();
    if (!committed_)
        ::unlink(path_.c_str());
}

void TempFile::commit(const std::string& target, mode_t mode)
{
    // The data must be on disk before the rename, or a crash could leave the archive's name on an
    // incomplete file.
    if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0)
        throw ZipError(exitCodeForWriteErrno(errno), path_, "cannot write: " + errnoText(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0)
        throw ZipError(exitCodeForCreateErrno(errno), target, "cannot replace the archive: " + errnoText(errno));
    committed_ = true;
    g_haveTemp = 0;
    // Flushing the folder makes the rename itself durable. A failure is not reported, since the
    // new archive is already in place.
    const Fd d(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.valid())
        ::fsync(d.get());
}

mode_t currentUmask()
{
    // umask() can only be read by setting it, which races with threads creating files.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        // The value is octal: "0022" is read as 18, which is mode 022.
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

void removeStaleTempFiles(const std::string& dir, const std::string& archiveName)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    const std::string prefix = tempFilePrefix(archiveName);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The number ends at the dash before the random part: "4711-52" gives 4711.
        const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        // A name without a number gives 0, which kill would take as this whole process group. Our
        // own id is skipped because that file may be in use.
        if (pid <= 0 || pid == ::getpid())
            continue;
        // Signal 0 only asks whether the process exists. A refusal for lack of permission means it
        // is alive, so only ESRCH lets the file go.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(d), name.c_str(), 0);
    }
    ::closedir(d);
}

}  // namespace pkzip
