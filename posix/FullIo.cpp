/*
 * Two loops hold the rules for short transfers, interruptions and errors, and the four public
 * functions only supply the system call as a step. Each step gets the position in the buffer, the
 * bytes left and the bytes done, which the positioned variants add to their offset.
 */
#include "posix/FullIo.h"

#include <unistd.h>

#include <cerrno>

namespace quarno::posix {

namespace {

// If 4 of 10 bytes arrive first, the next step is asked for 6 at p + 4. With n at 0 no call is
// made and the result is 0.
template <class Step>
ssize_t readLoop(void* to, size_t n, Step step)
{
    auto* p = static_cast<char*>(to);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = step(p + got, n - got, got);
        if (r < 0 && errno == EINTR)
            continue;
        // Bytes already read are not reported on an error, though readFull has moved the file's
        // offset past them.
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

template <class Step>
bool writeLoop(const void* from, size_t n, size_t* written, Step step)
{
    const auto* p = static_cast<const char*>(from);
    size_t done = 0;
    bool ok = true;
    while (done < n) {
        const ssize_t w = step(p + done, n - done, done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A call that returns 0 sets no errno, so the caller would otherwise report a stale
            // one.
            if (w == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // Reached after a failure too, since the loop breaks instead of returning.
    if (written)
        *written = done;
    return ok;
}

}  // namespace

ssize_t readFull(int fd, void* to, size_t n)
{
    return readLoop(to, n, [fd](char* p, size_t left, size_t) { return ::read(fd, p, left); });
}

ssize_t preadFull(int fd, void* to, size_t n, uint64_t at)
{
    return readLoop(to, n, [fd, at](char* p, size_t left, size_t done) {
        return ::pread(fd, p, left, static_cast<off_t>(at + done));
    });
}

bool writeFull(int fd, const void* from, size_t n, size_t* written)
{
    return writeLoop(from, n, written, [fd](const char* p, size_t left, size_t) { return ::write(fd, p, left); });
}

bool pwriteFull(int fd, const void* from, size_t n, uint64_t at)
{
    return writeLoop(from, n, nullptr, [fd, at](const char* p, size_t left, size_t done) {
        return ::pwrite(fd, p, left, static_cast<off_t>(at + done));
    });
}

}  // namespace quarno::posix
