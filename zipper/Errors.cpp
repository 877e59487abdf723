#include "Errors.h"

#include <cerrno>
#include <cstring>

namespace pkzip {

std::string errnoText(int e)
{
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* s = strerror_r(e, buf, sizeof buf);
    return s;
}

int exitCodeForWriteErrno(int e) { return (e == ENOSPC || e == EDQUOT || e == EFBIG) ? kDiskFull : kError; }

int exitCodeForCreateErrno(int e)
{
    if (e == EACCES || e == EPERM || e == EROFS)
        return kNoPermission;
    return exitCodeForWriteErrno(e);
}

}  // namespace pkzip
