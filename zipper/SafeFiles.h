#pragma once
// The lock that serialises zippers of one archive, and the temporary file that
// replaces the archive in one atomic rename.
#include <sys/stat.h>

#include <string>

namespace pkzip {

// Holds an exclusive lock on `.<archive>.pkzip-lock` beside the archive for its
// lifetime; the lock file is removed when released.
class ArchiveLock {
 public:
  ArchiveLock(const std::string& dir, const std::string& archiveName);
  ~ArchiveLock();
  ArchiveLock(const ArchiveLock&) = delete;
  ArchiveLock& operator=(const ArchiveLock&) = delete;
  const struct stat& identity() const { return st_; }

 private:
  std::string path_;
  int fd_ = -1;
  struct stat st_ {};
};

// `.<archive>.pkzip-tmp-<pid>-<random>` in the archive's folder, removed unless committed.
class TempFile {
 public:
  TempFile(const std::string& dir, const std::string& archiveName);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Flushes the file to disk, gives it `mode`, renames it over `target` and
  // flushes the folder. Throws ZipError on failure (the temporary file stays
  // for the destructor to remove).
  void commit(const std::string& target, mode_t mode);

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

// Removes temporary files of this archive left by zippers that no longer run.
void removeStaleTempFiles(const std::string& dir, const std::string& archiveName);

}  // namespace pkzip
