#pragma once
// Exit codes, the failure that ends a run, and the texts of errno values.
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "pkzip/Contract.h"

namespace pkzip {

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

// The system ran out of descriptors or memory: not a property of the file, so the
// run cannot go on as if the file were merely unreadable.
bool isResourceShortage(int e);
// Throws ZipError(kError) for `path`: "<what>: <errno text> (archive left as it was)".
[[noreturn]] void failForShortage(const std::string& path, const std::string& what, int e);

// The cores this process may run on (its affinity mask, as `taskset` or a cgroup's cpuset
// sets it), which may be fewer than the machine has: one pool thread each.
unsigned usableCores();

// Whether another thread may be started; false when the test hook allows no more of them.
bool threadStartAllowed();

// A thread of type T running `f`, or ZipError(kError) saying it could not be started
// (a process or memory limit): the run ends cleanly instead of aborting.
template <class T, class F>
T startThread(F&& f)
{
    try {
        if (!threadStartAllowed())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return T(std::forward<F>(f));
    } catch (const std::system_error& e) {
        throw ZipError(kError, "",
                       "cannot start a thread: " + errnoText(e.code().value()) + " (archive left as it was)");
    }
}

}  // namespace pkzip
