#include "Compressor.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "Deflater.h"
#include "Errors.h"
#include "Fd.h"
#include "Uring.h"

namespace pkzip {

namespace {

// Reads `n` bytes at `at`; fewer only at the end of the file.
size_t readAtExactly(int fd, uint64_t at, uint8_t* to, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw ZipError(kError, "", "cannot read archive: " + errnoText(errno));
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// Tests only: with PKZIP_TEST_READ_GATE set, no file is opened for reading until the
// file it names, created here, has been removed again (so that a test can change a
// file between its listing and its reading).
void passTestGate()
{
    static const char* const gate = std::getenv("PKZIP_TEST_READ_GATE");
    static std::atomic<bool> open {false};
    if (!gate || open.load())
        return;
    static std::once_flag made;
    std::call_once(made, [] { const Fd created(::open(gate, O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); });
    while (::access(gate, F_OK) == 0)
        ::usleep(1000);
    open = true;
}

// Reads a file up to its listed size, a snapshot of the moment it was listed,
// into `buf`. `p.st` comes in as listed; for a file that may be unchanged it is
// trusted until the CRC says otherwise: those files are the bulk of a re-zip,
// and every system call saved counts. O_NONBLOCK makes a FIFO put in its place fail.
// A file that reports size 0 (procfs, sysfs) is read to its end, up to unsizedCap().
void readWholeFile(Piece& p, Bytes& buf, Bytes& step, EntryCheck& check)
{
    buf.clear();
    passTestGate();
    Fd fd(openSource(*p.src));
    if (!fd.valid()) {
        const int e = errno;
        (isResourceShortage(e) ? p.error : p.failure) = "cannot open: " + errnoText(e);
        return;
    }
    const bool unsized = p.st.st_size == 0;
    const auto want = static_cast<size_t>(p.st.st_size);
    if (!unsized && p.old && sameSizeAndTime(*p.old, p.st)) {
        // Usually unchanged: its CRC is taken a step at a time, so that a re-zip
        // touches little memory, and the file is read whole only when it differs.
        step.resize(std::min<size_t>(want, 256u << 10));
        if (holdsContent(fd.get(), p.old->size, p.old->crc, step, p.failure)) {
            // The entry is only kept when its own data still holds what the file does.
            if (check.intact(p.oldFd, p.oldDataAt, *p.old, want <= step.size() ? step.data() : nullptr)) {
                p.unchanged = true;
                p.size = p.old->size;
                p.crc = p.old->crc;
                return;
            }
            p.damaged = true;
            if (::lseek(fd.get(), 0, SEEK_SET) != 0)
                p.failure = "cannot read: " + errnoText(errno);
        }
        if (!p.failure.empty())
            return;
    }
    // What is zipped anew must be what was listed: another file put in its place since
    // (a link to something else, say) is not read in its name. (A file found unchanged
    // needs no such check: nothing of it goes into the archive.)
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) {
        p.failure = "cannot read: " + errnoText(errno);
        return;
    }
    if (now.st_dev != p.st.st_dev || now.st_ino != p.st.st_ino) {
        p.failure = "replaced by another file since it was listed";
        return;
    }
    ssize_t n;
    if (unsized) {
        const auto cap = static_cast<size_t>(unsizedCap());
        n = 0;
        for (size_t room = 64u << 10;; room *= 2) {
            buf.resize(std::min(room, cap + 1));
            const ssize_t r = readUpTo(fd.get(), buf.data() + n, buf.size() - static_cast<size_t>(n));
            if (r < 0) {
                n = r;
                break;
            }
            n += r;
            if (static_cast<size_t>(n) < buf.size() || buf.size() > cap)
                break;
        }
        if (n > 0 && static_cast<size_t>(n) > cap) {
            p.overCap = true;
            n = static_cast<ssize_t>(cap);
        }
    } else {
        buf.resize(want);
        n = readUpTo(fd.get(), buf.data(), want);
    }
    if (n < 0) {
        p.failure = "cannot read: " + errnoText(errno);
        return;
    }
    buf.resize(static_cast<size_t>(n));
    p.size = buf.size();
    p.crc = libdeflate_crc32(0, buf.data(), buf.size());
    // Only a file that is zipped anew is looked at again: an unchanged one is what its entry holds.
    p.changed = changedSince(fd.get(), p.st, unsized ? 0 : p.size);
    if (unsized && !p.changed && !p.overCap && !p.damaged && p.old && p.old->size == p.size && p.old->crc == p.crc) {
        struct stat asRead = p.st;
        asRead.st_size = static_cast<off_t>(p.size);
        if (sameSizeAndTime(*p.old, asRead) && check.intact(p.oldFd, p.oldDataAt, *p.old, buf.data()))
            p.unchanged = true;
    }
}

// Small files are opened and read a batch at a time (see Uring.h).
constexpr off_t kBatchedFile = 64 << 10;
constexpr size_t kBatch = 16;

bool batchable(const Piece& p)
{
    return p.src && p.src->folder && p.src->folder->fd.valid() && p.st.st_size > 0 && p.st.st_size <= kBatchedFile;
}

// Takes a file read by a batch the way readWholeFile reads one. The batch read it
// from its start without looking at it first; so the same checks follow, after.
void takeBatchedRead(Piece& p, Uring::Read& r, Bytes& buf, EntryCheck& check)
{
    const auto want = static_cast<size_t>(p.st.st_size);
    // A read may come back short, or find the file out of the page cache (O_NONBLOCK):
    // the rest is read plainly.
    auto got = static_cast<size_t>(std::max<ssize_t>(r.got, 0));
    if (r.got < 0 && r.got != -EAGAIN && r.got != -EINTR) {
        p.failure = "cannot read: " + errnoText(static_cast<int>(-r.got));
        return;
    }
    while (got < want) {
        const ssize_t n = ::pread(r.fd, buf.data() + got, want - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            p.failure = "cannot read: " + errnoText(errno);
            return;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    buf.resize(got);
    const uint32_t crc = libdeflate_crc32(0, buf.data(), buf.size());
    if (p.old && sameSizeAndTime(*p.old, p.st) && got == p.old->size && crc == p.old->crc) {
        if (check.intact(p.oldFd, p.oldDataAt, *p.old, buf.data())) {
            p.unchanged = true;
            p.size = p.old->size;
            p.crc = p.old->crc;
            return;
        }
        p.damaged = true;
    }
    struct stat now {};
    if (::fstat(r.fd, &now) != 0) {
        p.failure = "cannot read: " + errnoText(errno);
        return;
    }
    if (now.st_dev != p.st.st_dev || now.st_ino != p.st.st_ino) {
        p.failure = "replaced by another file since it was listed";
        return;
    }
    p.size = got;
    p.crc = crc;
    p.changed = changedAfter(now, p.st, got);
}

}  // namespace

uint64_t unsizedCap()
{
    static const uint64_t cap = [] {
        const char* v = std::getenv("PKZIP_TEST_UNSIZED_CAP");
        return v ? std::strtoull(v, nullptr, 10) : uint64_t {64u << 20};
    }();
    return cap;
}

ssize_t readUpTo(int fd, uint8_t* to, size_t want)
{
    size_t n = 0;
    while (n < want) {
        const ssize_t r = ::read(fd, to + n, want - n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        n += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(n);
}

bool holdsContent(int fd, uint64_t size, uint32_t crc, Bytes& step, std::string& failure)
{
    uint32_t got = 0;
    uint64_t n = 0;
    while (n < size) {
        const ssize_t r = readUpTo(fd, step.data(), static_cast<size_t>(std::min<uint64_t>(step.size(), size - n)));
        if (r < 0) {
            failure = "cannot read: " + errnoText(errno);
            return false;
        }
        if (r == 0)
            break;
        got = libdeflate_crc32(got, step.data(), static_cast<size_t>(r));
        n += static_cast<uint64_t>(r);
    }
    if (n == size && got == crc)
        return true;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        failure = "cannot read: " + errnoText(errno);
    return false;
}

EntryCheck::EntryCheck() = default;

EntryCheck::~EntryCheck()
{
    if (d_)
        libdeflate_free_decompressor(d_);
}

bool EntryCheck::intact(int fd, uint64_t dataAt, const EntryRecord& e, const uint8_t* file)
{
    if (e.method != kMethodStore && e.method != kMethodDeflate)
        return true;
    // Small entries, the bulk of a re-zip, are read at once; others a step at a time.
    constexpr uint64_t kWhole = 4u << 20;
    if (e.size > kWhole || e.compressedSize > kWhole + (kWhole >> 4))
        return streamed(fd, dataAt, e);
    const auto holds = [&](const uint8_t* data, size_t n) {
        return n == e.size && (file ? std::memcmp(data, file, n) == 0 : libdeflate_crc32(0, data, n) == e.crc);
    };
    const auto n = static_cast<size_t>(e.compressedSize);
    const uint8_t* data = bytesAt(fd, dataAt, n);
    if (!data)
        return false;
    if (e.method == kMethodStore)
        return holds(data, n);
    out_.resize(static_cast<size_t>(e.size));
    if (!d_ && !(d_ = libdeflate_alloc_decompressor()))
        throw std::bad_alloc();
    size_t got = 0;
    return libdeflate_deflate_decompress(d_, data, n, out_.data(), out_.size(), &got) == LIBDEFLATE_SUCCESS
        && holds(out_.data(), got);
}

const uint8_t* EntryCheck::bytesAt(int fd, uint64_t at, size_t n)
{
    // Small entries come in archive order, and one read takes many of them.
    constexpr size_t kAhead = 256u << 10;
    if (fd != winFd_ || at < winAt_ || at + n > winAt_ + win_.size()) {
        winFd_ = -1;  // until the read is in
        win_.resize(std::max(n, kAhead));
        win_.resize(readAtExactly(fd, at, win_.data(), win_.size()));
        winFd_ = fd;
        winAt_ = at;
        if (win_.size() < n)
            return nullptr;
    }
    return win_.data() + (at - winAt_);
}

bool EntryCheck::streamed(int fd, uint64_t dataAt, const EntryRecord& e)
{
    constexpr size_t kStep = 256u << 10;
    in_.resize(kStep);
    out_.resize(kStep);
    uint32_t crc = 0;
    uint64_t size = 0, left = e.compressedSize, at = dataAt;
    const auto readStep = [&] {
        const auto n = static_cast<size_t>(std::min<uint64_t>(kStep, left));
        if (readAtExactly(fd, at, in_.data(), n) != n)
            return size_t {0};
        at += n;
        left -= n;
        return n;
    };
    if (e.method == kMethodStore) {
        while (left > 0) {
            const size_t n = readStep();
            if (n == 0)
                return false;
            crc = libdeflate_crc32(crc, in_.data(), n);
            size += n;
        }
        return size == e.size && crc == e.crc;
    }
    z_stream z {};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0) {
            const size_t n = readStep();
            if (n == 0)
                break;
            z.next_in = in_.data();
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = out_.data();
        z.avail_out = static_cast<uInt>(out_.size());
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = out_.size() - z.avail_out;
        crc = libdeflate_crc32(crc, out_.data(), produced);
        size += produced;
        if (size > e.size)
            break;
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && left > 0)
            rc = Z_OK;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && left == 0 && z.avail_in == 0 && size == e.size && crc == e.crc;
}

bool changedAfter(const struct stat& now, const struct stat& listed, uint64_t bytesRead)
{
    return bytesRead != static_cast<uint64_t>(listed.st_size) || now.st_size != listed.st_size
        || now.st_mtim.tv_sec != listed.st_mtim.tv_sec || now.st_mtim.tv_nsec != listed.st_mtim.tv_nsec;
}

bool changedSince(int fd, const struct stat& listed, uint64_t bytesRead)
{
    struct stat now {};
    return ::fstat(fd, &now) != 0 || changedAfter(now, listed, bytesRead);
}

bool sameSizeAndTime(const EntryRecord& e, const struct stat& st)
{
    if ((e.flags & 1) || e.size != static_cast<uint64_t>(st.st_size))
        return false;  // encrypted entries never match
    int64_t mtime;
    if (findUnixMtime(e.extra, mtime))
        return mtime == st.st_mtime;
    return e.dosTime == dosDateTime(st.st_mtime);
}

namespace {
constexpr auto kPoll = std::chrono::milliseconds(3);  // a pause that lets a waiting zipper take a token
constexpr auto kWait = std::chrono::milliseconds(50);  // a zipper without tokens asks again at least this often
constexpr auto kSlice = std::chrono::seconds(1);  // then a token is offered to zippers waiting for one
constexpr auto kStuck = std::chrono::seconds(3);  // no token changed hands for this long: holders are stuck
constexpr int kTokenless = -2;
}  // namespace

Compressor::Compressor(int level, unsigned threads, CoreTokens* tokens)
    : level_(level),
      tokens_(tokens && tokens->shared() ? tokens : nullptr)
{
    try {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            threads_.push_back(startThread<std::thread>([this] { work(); }));
    } catch (...) {
        stop();  // no joinable thread may be left to the vector's destructor
        throw;
    }
}

Compressor::~Compressor() { stop(); }

void Compressor::stop()
{
    {
        std::lock_guard lk(m_);
        stop_ = true;
        queue_.clear();
    }
    work_.notify_all();
    if (tokens_)
        tokens_->interrupt();
    for (auto& t : threads_)
        t.join();
}

void Compressor::submit(const std::shared_ptr<Piece>& p)
{
    {
        std::lock_guard lk(m_);
        queue_.push_back(p);
    }
    work_.notify_one();
}

bool Compressor::isDone(const Piece& p) { return p.done.load(std::memory_order_acquire); }

void Compressor::wait(const Piece& p)
{
    std::unique_lock lk(m_);
    if (p.done.load(std::memory_order_acquire))
        return;
    // Never so many that the pool would run dry while the writer sleeps.
    wakeAt_ = completed_ + std::min<uint64_t>(64, queue_.size() / 2);
    done_.wait(lk, [&] { return p.done.load(std::memory_order_relaxed) && (completed_ >= wakeAt_ || queue_.empty()); });
    wakeAt_ = UINT64_MAX;
}

// Called with work queued. A token, kTokenless, or -1 once the work is gone.
// Waiting never deadlocks: holders need nothing but the processor, they take
// turns, and the kernel frees the tokens of a zipper that dies. Should they be
// stuck all the same (stopped, or hung reading), one thread goes on without.
int Compressor::takeToken(std::unique_lock<std::mutex>& lk)
{
    for (;;) {
        if (stop_ || queue_.empty())
            return -1;
        if (!seeking_) {
            seeking_ = true;
            lk.unlock();
            const int t = tokens_->tryAcquire();
            bool stuck = false;
            if (t < 0) {
                auto now = std::chrono::steady_clock::now();
                // Kept across calls (only the seeking thread touches them): stuck holders stay stuck.
                if (auto s = tokens_->stamps(); s != seen_ || now - seenAt_ > kStuck + kSlice) {
                    seen_ = std::move(s);
                    stuckSince_ = now;
                }
                seenAt_ = now;
                stuck = now - stuckSince_ >= kStuck;
                if (!stuck)
                    tokens_->awaitTurn(kWait);  // woken as soon as a token is given back
            }
            lk.lock();
            seeking_ = false;
            if (t >= 0) {
                ++held_;
                work_.notify_all();  // another thread may find another token
                return t;
            }
            if (stuck && held_ == 0 && !tokenless_) {
                tokenless_ = true;
                return kTokenless;
            }
            if (!stuck)
                continue;  // it has waited for a turn already
            // Stuck, and another thread here works on: ask again, but not at once.
        }
        work_.wait_for(lk, kWait);
    }
}

void Compressor::work()
{
    std::unique_ptr<Deflater> d;
    Bytes fileBuf, packedBuf, stepBuf;
    EntryCheck check;
    Uring* const ring = Uring::ofThisThread();
    std::vector<std::shared_ptr<Piece>> batch;
    std::vector<Uring::Read> reads;
    std::vector<Bytes> readBufs(ring ? kBatch : 0);
    bool gatePassed = false;
    int token = -1;
    std::chrono::steady_clock::time_point since;
    for (;;) {
        batch.clear();
        {
            std::unique_lock lk(m_);
            if (token == kTokenless) {
                tokenless_ = false;
                token = -1;
            }
            if (token >= 0) {
                const bool handOn = !queue_.empty() && !stop_ && std::chrono::steady_clock::now() - since >= kSlice;
                if (queue_.empty() || stop_ || handOn) {
                    lk.unlock();
                    tokens_->release(token);
                    lk.lock();
                    --held_;
                    token = -1;
                    // Long enough for a waiting zipper to notice the free token.
                    if (handOn)
                        work_.wait_for(lk, 2 * kPoll);
                }
            }
            work_.wait(lk, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                break;
            if (!gatePassed && queue_.front()->src) {
                lk.unlock();
                passTestGate();  // before a batch is taken, so that a test can fill the queue
                gatePassed = true;
                continue;
            }
            if (tokens_ && token < 0) {
                token = takeToken(lk);
                if (token == -1)
                    continue;
                since = std::chrono::steady_clock::now();
            }
            if (queue_.empty())
                continue;  // taken by another thread while this one sought a token
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
            // Small files that follow come along, but never more than half of what waits:
            // the other threads need work too.
            if (ring && batchable(*batch.front())) {
                const size_t more = std::min(kBatch - 1, queue_.size() / 2);
                while (batch.size() <= more && batchable(*queue_.front())) {
                    batch.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
            }
        }
        bool batched = false;
        if (batch.size() > 1) {
            reads.clear();
            for (size_t i = 0; i < batch.size(); ++i) {
                const Piece& p = *batch[i];
                readBufs[i].resize(static_cast<size_t>(p.st.st_size));
                reads.push_back({p.src->folder->fd.get(), p.src->leaf(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                                 readBufs[i].data(), readBufs[i].size()});
            }
            batched = ring->readAll(reads);
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            Piece& p = *batch[i];
            Uring::Read* r = batched && reads[i].fd >= 0 ? &reads[i] : nullptr;
            try {
                // Files are read and deflated in buffers of the thread's own, which stay
                // warm in the cache; the piece keeps only the exact result.
                const bool whole = p.src != nullptr;
                if (r)
                    takeBatchedRead(p, *r, readBufs[i], check);
                else if (whole)
                    readWholeFile(p, fileBuf, stepBuf, check);
                Bytes& in = r ? readBufs[i] : whole ? fileBuf : p.in;
                if (!p.failure.empty() || !p.error.empty() || p.unchanged) {
                    // nothing to compress
                } else if (level_ == 0 || p.storeOnly || (p.single && in.empty())
                           || (p.single && looksIncompressible(in.data(), in.size()))) {
                    p.stored = true;
                } else {
                    if (!d)
                        d = std::make_unique<Deflater>(level_);
                    packedBuf.clear();
                    d->compress(in.data(), in.size(), p.final, packedBuf);
                    if (p.single && packedBuf.size() >= in.size()) {
                        p.stored = true;
                    } else {
                        p.out.assign(packedBuf.begin(), packedBuf.end());
                    }
                }
                if (p.stored && whole)
                    p.in.assign(in.begin(), in.end());  // a stored entry is written from `in`
                else if (!p.stored)
                    Bytes().swap(p.in);
                if (fileBuf.capacity() > (8u << 20))  // one large file that reported size 0
                    Bytes().swap(fileBuf);
            } catch (const std::bad_alloc&) {
                p.error = "out of memory";
            } catch (const ZipError& e) {
                p.error = e.what();
            } catch (const std::exception& e) {
                p.error = std::string("cannot compress: ") + e.what();
            }
            if (batched)
                ring->closeLater(reads[i].fd);
            bool wake;
            {
                std::lock_guard lk(m_);
                p.done.store(true, std::memory_order_release);
                wake = ++completed_ >= wakeAt_ || queue_.empty();
            }
            if (wake)
                done_.notify_all();
        }
    }
    if (token >= 0)
        tokens_->release(token);
}

}  // namespace pkzip
