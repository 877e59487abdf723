/*
 * Sorts errno values into texts, exit codes and shortages that end the run, and works out how many
 * threads a run may use and start.
 */
#include "base/Errors.h"

#include "base/TestHooks.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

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

unsigned usableCores()
{
    // hardware_concurrency may return 0 when it cannot tell, so at least one core is assumed.
    const unsigned online = std::max(1u, std::thread::hardware_concurrency());
    // Masks beyond 1,024 CPUs need a larger set than cpu_set_t.
    for (size_t cpus = 1024; cpus <= (1u << 16); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        const int rc = ::sched_getaffinity(0, bytes, set);
        const int n = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (rc == 0)
            return n > 0 ? std::min(online, static_cast<unsigned>(n)) : online;
        // EINVAL means the set was smaller than the kernel's mask, so the next pass doubles it, up
        // to 65,536 CPUs; any other error ends the search.
        if (errno != EINVAL)
            break;
    }
    return online;
}

bool threadStartAllowed()
{
    const std::optional<long>& limit = testHooks().threadStarts;
    static std::atomic<long> started {0};
    // Starts are counted only when a limit is set: with a limit of 2 the counter yields 0 and 1,
    // which pass, then 2, which fails.
    return !limit || started.fetch_add(1) < *limit;
}

int exitCodeForWriteErrno(int e) { return (e == ENOSPC || e == EDQUOT || e == EFBIG) ? kDiskFull : kError; }

int exitCodeForCreateErrno(int e)
{
    if (e == EACCES || e == EPERM || e == EROFS)
        return kNoPermission;
    return exitCodeForWriteErrno(e);
}

}  // namespace pkzip
