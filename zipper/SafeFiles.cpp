#include "SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "Errors.h"
#include "FileSpec.h"

namespace pkzip {

namespace {

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + '/' + name;
}

// The temporary file's name for the signal handler, which may only use what is set up already.
char g_tempPath[4096];

extern "C" void removeTempAndDie(int sig) {
  if (g_tempPath[0]) ::unlink(g_tempPath);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

ArchiveLock::ArchiveLock(const std::string& dir, const std::string& archiveName)
    : path_(join(dir, lockFileName(archiveName))) {
  // A lock file unlinked by its previous holder is stale: retry on the new one.
  for (;;) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw ZipError(kError, path_, "cannot create lock file: " + errnoText(errno));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw ZipError(kError, path_, "cannot lock: " + errnoText(errno));
    }
    struct stat onDisk {};
    if (::fstat(fd_, &st_) == 0 && ::stat(path_.c_str(), &onDisk) == 0 && onDisk.st_dev == st_.st_dev &&
        onDisk.st_ino == st_.st_ino)
      return;
    ::close(fd_);
  }
}

ArchiveLock::~ArchiveLock() {
  ::unlink(path_.c_str());
  ::close(fd_);
}

TempFile::TempFile(const std::string& dir, const std::string& archiveName) : dir_(dir) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = join(dir, tempFilePrefix(archiveName) + std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000));
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  if (fd_ < 0) throw ZipError(exitCodeForWriteErrno(errno), path_, "cannot create temporary file: " + errnoText(errno));
  if (path_.size() < sizeof g_tempPath) {
    std::memcpy(g_tempPath, path_.c_str(), path_.size() + 1);
    struct sigaction sa {};
    sa.sa_handler = removeTempAndDie;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
  }
}

TempFile::~TempFile() {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
  g_tempPath[0] = '\0';
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

void TempFile::commit(const std::string& target, mode_t mode) {
  if ((mode != static_cast<mode_t>(-1) && ::fchmod(fd_, mode) != 0) || ::fsync(fd_) != 0)
    throw ZipError(exitCodeForWriteErrno(errno), path_, "cannot write: " + errnoText(errno));
  if (::rename(path_.c_str(), target.c_str()) != 0)
    throw ZipError(kError, target, "cannot replace the archive: " + errnoText(errno));
  committed_ = true;
  const int d = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}

void removeStaleTempFiles(const std::string& dir, const std::string& archiveName) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const std::string prefix = tempFilePrefix(archiveName);
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(d), name.c_str(), 0);
  }
  ::closedir(d);
}

}  // namespace pkzip
