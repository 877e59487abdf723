#pragma once
// The lock that serialises zippers of one archive, and the temporary file that
// replaces the archive in one atomic rename.
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "Fd.h"

namespace pkzip {

// Holds an exclusive lock on `.<archive>.pkzip-lock` beside the archive for its
// lifetime; the lock file is removed when released. From the start of the wait
// to the end, SIGINT, SIGTERM and SIGHUP (unless ignored) remove the lock file
// once held and the temporary file, then end the process as the signal would.
// `onWait` is called once when another zipper has held the lock for about a second.
class ArchiveLock {
public:
    ArchiveLock(const std::string& dir, const std::string& archiveName, const std::function<void()>& onWait = {});
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    const struct stat& identity() const { return st_; }

private:
    void acquire(const std::function<void()>& onWait);
    void restoreSignals();

    std::string path_;
    Fd fd_;
    struct stat st_ {};
    struct sigaction saved_[3] {};  // SIGINT, SIGTERM, SIGHUP as they were
};

// `.<archive>.pkzip-tmp-<pid>-<random>` in the archive's folder, removed unless committed.
class TempFile {
public:
    TempFile(const std::string& dir, const std::string& archiveName);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    // Created with no access for group and others. Flushes the file to disk, gives it `mode`, renames it over `target`
    // and flushes the folder. Throws ZipError on failure (the temporary file stays for the destructor to remove).
    void commit(const std::string& target, mode_t mode);

private:
    std::string dir_;
    std::string path_;
    Fd fd_;
    bool committed_ = false;
};

// The process's umask, read without changing it.
mode_t currentUmask();

// Removes temporary files of this archive left by zippers that no longer run.
void removeStaleTempFiles(const std::string& dir, const std::string& archiveName);

}  // namespace pkzip
