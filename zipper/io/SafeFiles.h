#pragma once
// The lock that serialises zippers of one archive, and the temporary file that
// replaces the archive in one atomic rename.
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pkzip/Contract.h"
#include "posix/Fd.h"
#include "posix/LockFile.h"
#include "posix/ReplacementFile.h"

namespace pkzip {

using quarno::posix::Fd;

// A fresh temporary file name for the archive (lockFileName, tempFileName and isTempFileName,
// the rule of these names, are part of the contract): the check is a hash of the rest, so no name
// of a user's file has this form by accident.
std::string newTempFileName(const std::string& archiveName);
// Whether the open file `fd` starts with what a zipper writes into its lock file.
bool hasLockMarker(int fd);

// Holds an exclusive lock on `.<stem>.pkzip-lock` beside the archive for its lifetime. The lock
// file bears a marker and the name of the temporary file of the run holding it; only a file
// with the marker is written to or removed (when released), and the temporary file it names
// is removed by the next holder when the run that wrote it was killed. From the start of the
// wait to the end, SIGINT, SIGTERM and SIGHUP (unless ignored) remove the lock file once held
// and the temporary file, then end the process as the signal would. `onWait` is called once
// when another zipper has held the lock for about a second.
class ArchiveLock {
public:
    ArchiveLock(const std::string& dir, const std::string& archiveName, const std::function<void()>& onWait = {});
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    const struct stat& identity() const { return st_; }
    // False when a file without the marker stands where the lock file goes: it is locked but left alone.
    bool ownsFile() const { return owned_; }
    // Notes the temporary file this run writes, for the next holder should this run be killed.
    void recordTemp(const std::string& tempName);

private:
    void acquire(const std::function<void()>& onWait);
    int openOrCreate();
    void takeOver();
    void restoreSignals();

    std::string dir_, archiveName_, path_;
    quarno::posix::LockFile lock_;
    struct stat st_ {};
    bool owned_ = false;
    struct sigaction saved_[3] {};  // SIGINT, SIGTERM, SIGHUP as they were
};

// `name` (from newTempFileName) in the archive's folder, removed unless it replaced the archive.
// Made 0600 to take over an old archive's rights; a new archive is made 0666, so that it gets
// what its folder hands down (the umask, or the default ACL), and is never chmodded.
class TempFile {
public:
    TempFile(const std::string& dir, const std::string& name, ArchiveLock& lock, mode_t mode);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return file_->fd(); }
    const std::string& path() const { return file_->path(); }
    // Flushes the file to disk. Throws ZipError on failure (the file stays for the destructor to remove).
    void finish();
    // Renames the file over `target` and flushes the folder. Throws ZipError on failure.
    void replace(const std::string& target);

private:
    std::optional<quarno::posix::ReplacementFile> file_;  // made once the lock notes its name
};

}  // namespace pkzip
