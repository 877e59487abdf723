/*
 * Turns errno values into message texts and exit codes, and counts thread starts against a limit
 * that tests can set.
 */
#include "base/Errors.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pkzip {

std::string errnoText(int e)
{
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(e, buf, sizeof buf);
    return s;
}

bool isResourceShortage(int e) { return e == EMFILE || e == ENFILE || e == ENOMEM; }

void failForShortage(const std::string& path, const std::string& what, int e)
{
    throw ZipError(kError, path, what + ": " + errnoText(e) + " (archive left as it was)");
}

bool threadStartAllowed()
{
    // Read once and then kept. With a limit of 2 the counter gives 0, 1, 2, so the third start is
    // refused.
    static const char* const limit = std::getenv("PKZIP_TEST_THREAD_STARTS");
    static std::atomic<long> started {0};
    return !limit || started.fetch_add(1) < std::atol(limit);
}

int exitCodeForWriteErrno(int e) { return (e == ENOSPC || e == EDQUOT || e == EFBIG) ? kDiskFull : kError; }

int exitCodeForCreateErrno(int e)
{
    // Only creation reports missing permission as such; the remaining values are judged like a
    // failed write.
    if (e == EACCES || e == EPERM || e == EROFS)
        return kNoPermission;
    return exitCodeForWriteErrno(e);
}

}  // namespace pkzip
