#pragma once
// Exit codes, the failure that ends a run, and the texts of errno values.
#include <stdexcept>
#include <string>

namespace pkzip {

enum ExitCode : int {
    kOk = 0,
    kError = 1,  // anything not listed below; the old archive is left as it was
    kWarnings = 2,  // the archive was written, but some files were skipped
    kBadOptions = 3,
    kNothingMatched = 4,  // no archive created, an existing one untouched
    kNoDestFolder = 5,
    kDestIsFolder = 6,
    kNotAZip = 7,  // the existing destination is not a readable ZIP archive; untouched
    kDiskFull = 8,
    kNoPermission = 9,  // the running user may not write the archive or its folder; untouched
    kChangedMeanwhile = 10,  // another program replaced the archive during the run, twice; its version stays
};

// A failure that ends the run with `code`; `path` names what it is about.
struct ZipError : std::runtime_error {
    ZipError(int exitCode, std::string about, const std::string& reason)
        : std::runtime_error(reason),
          code(exitCode),
          path(std::move(about))
    {}
    int code;
    std::string path;
};

// The text of errno value `e`.
std::string errnoText(int e);

// Maps a failed write's errno to kDiskFull or kError.
int exitCodeForWriteErrno(int e);
// Maps the errno of a file that could not be created beside the archive; kNoPermission too.
int exitCodeForCreateErrno(int e);

}  // namespace pkzip
