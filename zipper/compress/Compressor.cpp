#include "compress/Compressor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "base/Errors.h"
#include "compress/Deflater.h"
#include "io/SourceReader.h"
#include "io/Uring.h"

namespace pkzip {

namespace {

// Small files are opened and read a batch at a time (see Uring.h).
constexpr off_t kBatchedFile = 64 << 10;
constexpr size_t kBatch = 16;
// Results up to a quarter of this share blocks of this size.
constexpr size_t kResultBlock = 1u << 20;

// Keeps small results of one thread's pieces side by side in shared blocks.
class ResultBlocks {
public:
    // Puts `n` bytes at `data` into `p` as its result; false when they are too many for a block.
    bool keep(Piece& p, const uint8_t* data, size_t n)
    {
        if (n > kResultBlock / 4)
            return false;
        if (!block_ || kResultBlock - used_ < n) {
            block_ = std::make_shared_for_overwrite<uint8_t[]>(kResultBlock);
            used_ = 0;
        }
        uint8_t* at = block_.get() + used_;
        if (n > 0)
            std::memcpy(at, data, n);
        used_ += n;
        p.block = block_;
        p.result = at;
        p.resultSize = n;
        return true;
    }

private:
    std::shared_ptr<uint8_t[]> block_;
    size_t used_ = 0;
};

bool batchable(const Piece& p)
{
    const off_t size = p.src ? p.src->st.st_size : 0;
    return size > 0 && size <= kBatchedFile && p.src->folder && p.src->folder->fd.valid();
}

constexpr auto kHandOn = std::chrono::milliseconds(6);  // a pause that lets a waiting zipper take the token given back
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
    ResultBlocks results;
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
                const auto now = std::chrono::steady_clock::now();
                bool handOn = !queue_.empty() && !stop_ && now - since >= kSlice;
                if (handOn && !tokens_->othersWaiting()) {
                    // No one to hand it on to: the pause would only idle the core.
                    handOn = false;
                    since = now;
                }
                if (queue_.empty() || stop_ || handOn) {
                    lk.unlock();
                    tokens_->release(token);
                    lk.lock();
                    --held_;
                    token = -1;
                    // Long enough for a waiting zipper to notice the free token.
                    if (handOn)
                        work_.wait_for(lk, kHandOn);
                }
            }
            work_.wait(lk, [&] { return stop_ || !queue_.empty(); });
            if (stop_)
                break;
            if (!gatePassed && queue_.front()->src) {
                lk.unlock();
                passReadGate();  // before a batch is taken, so that a test can fill the queue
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
                readBufs[i].resize(static_cast<size_t>(p.src->st.st_size));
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
                if (whole) {
                    SourceReader reader(*p.src, p.old, check);
                    p.read = r ? reader.takeBatched(*r, readBufs[i]) : reader.readWhole(fileBuf, stepBuf);
                    if (p.read.shortage)
                        p.error = p.read.failure;
                }
                Bytes& in = r ? readBufs[i] : whole ? fileBuf : p.in;
                if (p.read.state != SourceRead::State::Read || !p.error.empty()) {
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
                    } else if (!results.keep(p, packedBuf.data(), packedBuf.size())) {
                        p.out.assign(packedBuf.begin(), packedBuf.end());
                    }
                }
                // A stored entry is written from `in`, or from its block.
                if (p.stored && whole && !results.keep(p, in.data(), in.size()))
                    p.in.assign(in.begin(), in.end());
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
