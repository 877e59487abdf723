#pragma once
// Exit codes and the one message format of the zipper.
#include <iosfwd>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Progress.h"

namespace pkzip {

enum ExitCode : int {
  kOk = 0,
  kError = 1,           // anything not listed below; the old archive is left as it was
  kWarnings = 2,        // the archive was written, but some files were skipped
  kBadOptions = 3,
  kNothingMatched = 4,  // no archive created, an existing one untouched
  kNoDestFolder = 5,
  kDestIsFolder = 6,
  kNotAZip = 7,         // the existing destination is not a readable ZIP archive; untouched
  kDiskFull = 8,
  kNoPermission = 9,    // the running user may not write the archive or its folder; untouched
};

// A failure that ends the run with `code`; `path` names what it is about.
struct ZipError : std::runtime_error {
  ZipError(int exitCode, std::string about, const std::string& reason)
      : std::runtime_error(reason), code(exitCode), path(std::move(about)) {}
  int code;
  std::string path;
};

// Every message is `PKZIP.EXE: "path": reason` on standard error. Safe to use from several threads.
class Reporter {
 public:
  Reporter(std::ostream& err, std::ostream& out, bool quiet, Progress* progress = nullptr)
      : err_(err), out_(out), quiet_(quiet), progress_(progress) {}
  void warn(const std::string& path, const std::string& reason);
  void error(const std::string& path, const std::string& reason);
  void info(const std::string& path, const std::string& reason);  // standard output, silenced by -q
  // Standard error and the window's status, neither a warning nor silenced by -q.
  void note(const std::string& path, const std::string& reason);
  bool warned() {
    std::lock_guard lk(m_);
    return warned_;
  }
  bool hasProgress() const { return progress_ != nullptr; }
  void found(uint64_t bytes) {
    if (!progress_) return;
    std::lock_guard lk(m_);
    progress_->found(bytes);
  }
  void packed(const std::string& path, uint64_t bytes) {
    if (!progress_) return;
    std::lock_guard lk(m_);
    progress_->packed(path, bytes);
  }

 private:
  std::ostream& err_;
  std::ostream& out_;
  bool quiet_;
  Progress* progress_;
  std::mutex m_;
  bool warned_ = false;
};

// The text of errno value `e`.
std::string errnoText(int e);

// Maps a failed write's errno to kDiskFull or kError.
int exitCodeForWriteErrno(int e);
// Maps the errno of a file that could not be created beside the archive; kNoPermission too.
int exitCodeForCreateErrno(int e);

}  // namespace pkzip
