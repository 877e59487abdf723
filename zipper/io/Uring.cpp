#include "io/Uring.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

#include "base/TestHooks.h"

#if defined(PKZIP_HAVE_URING)
#include <liburing.h>
#endif

namespace pkzip {

#if defined(PKZIP_HAVE_URING)

namespace {
constexpr unsigned kDepth = 64;
// Marks the completion of a close, whose result is dropped; the other tags are indexes of
// operations.
constexpr uint64_t kCloseTag = UINT64_MAX;

}  // namespace

struct Uring::Ring {
    io_uring r {};
};

Uring* Uring::ofThisThread()
{
    // Tests run the plain calls too.
    static const bool off = testHooks().noUring;
    thread_local std::unique_ptr<Uring> mine;
    thread_local bool tried = false;
    if (!tried && !off) {
        tried = true;
        auto ring = std::make_unique<Ring>();
        // Every operation of a batch is sent even when one fails early (Linux 5.18).
        if (io_uring_queue_init(kDepth, &ring->r, IORING_SETUP_SUBMIT_ALL) == 0
            || io_uring_queue_init(kDepth, &ring->r, 0) == 0) {
            mine.reset(new Uring);
            mine->ring_ = std::move(ring);
        }
    }
    return mine.get();
}

Uring::~Uring()
{
    for (int fd : closing_)
        ::close(fd);
    io_uring_queue_exit(&ring_->r);
}

// The caller gives up `fd` here and must not use it again; a negative one, from a failed open, is
// ignored.
void Uring::closeLater(int fd)
{
    if (fd >= 0)
        closing_.push_back(fd);
}

// Runs `count` operations, `prepare(sqe, i)` making the i-th, in rounds that fit the ring,
// with the deferred closes; `done(i, res)` takes each result. False when the ring failed;
// every operation that reached the kernel has completed by then, so no buffer is in use.
static bool runAll(io_uring& r, std::vector<int>& closing, size_t count,
                   const std::function<void(io_uring_sqe*, size_t)>& prepare,
                   const std::function<void(size_t, int)>& done)
{
    size_t next = 0;
    // Goes on for the closes alone when there are no operations left, or none at all.
    while (next < count || !closing.empty()) {
        unsigned queued = 0;
        // Closes take at most half a round, so that operations always advance. With 40 closes and
        // 100 operations, the rounds hold 32 + 32, 8 + 56 and 0 + 12.
        while (!closing.empty() && queued < kDepth / 2) {
            io_uring_sqe* sqe = io_uring_get_sqe(&r);
            if (!sqe)
                break;
            io_uring_prep_close(sqe, closing.back());
            io_uring_sqe_set_data64(sqe, kCloseTag);
            closing.pop_back();
            ++queued;
        }
        while (next < count && queued < kDepth) {
            io_uring_sqe* sqe = io_uring_get_sqe(&r);
            if (!sqe)
                break;
            prepare(sqe, next);
            io_uring_sqe_set_data64(sqe, next);
            ++next;
            ++queued;
        }
        int sent;
        do
            sent = io_uring_submit(&r);
        while (sent == -EINTR);
        const unsigned inFlight = sent > 0 ? static_cast<unsigned>(sent) : 0;
        for (unsigned got = 0; got < inFlight;) {
            io_uring_cqe* cqe = nullptr;
            const int rc = io_uring_wait_cqe(&r, &cqe);
            if (rc == -EINTR)
                continue;
            if (rc < 0)
                std::abort();  // operations may still write into our buffers: never go on
            // Completions may arrive in any order; the tag tells which operation this one belongs
            // to.
            const uint64_t tag = io_uring_cqe_get_data64(cqe);
            if (tag != kCloseTag)
                done(static_cast<size_t>(tag), cqe->res);
            io_uring_cqe_seen(&r, cqe);
            ++got;
        }
        // With 10 queued and 7 sent, the 7 have been waited for above before this gives up.
        if (inFlight != queued)
            return false;  // what was not sent stays unsent: the ring is not used again
    }
    return true;
}

bool Uring::readAll(std::vector<Read>& reads)
{
    for (auto& r : reads) {
        r.fd = -1;
        r.openErr = EIO;
        r.got = -EIO;
    }
    if (broken_)
        return false;
    const auto giveUp = [&] {
        broken_ = true;
        for (auto& r : reads) {
            if (r.fd >= 0)
                ::close(r.fd);
            r.fd = -1;
        }
        return false;
    };
    if (!runAll(
            ring_->r, closing_, reads.size(),
            [&](io_uring_sqe* sqe, size_t i) {
                io_uring_prep_openat(sqe, reads[i].dirFd, reads[i].name, reads[i].flags, 0);
            },
            [&](size_t i, int res) {
                reads[i].fd = res >= 0 ? res : -1;
                reads[i].openErr = res < 0 ? -res : 0;
            }))
        return giveUp();
    std::vector<size_t> open;
    for (size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].fd >= 0)
            open.push_back(i);
    }
    std::vector<int> none;
    if (!runAll(
            ring_->r, none, open.size(),
            [&](io_uring_sqe* sqe, size_t i) {
                const Read& r = reads[open[i]];
                io_uring_prep_read(sqe, r.fd, r.to, static_cast<unsigned>(r.want), 0);
            },
            [&](size_t i, int res) { reads[open[i]].got = res; }))
        return giveUp();
    return true;
}

#else

struct Uring::Ring {};
Uring* Uring::ofThisThread() { return nullptr; }
Uring::~Uring() = default;
void Uring::closeLater(int fd) { ::close(fd); }
bool Uring::readAll(std::vector<Read>&) { return false; }

#endif

}  // namespace pkzip
