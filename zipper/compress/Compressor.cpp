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

// One pool thread: its token, the batch it took, and the buffers it reads and deflates in,
// which stay warm in the cache; a piece keeps only the exact result.
class Compressor::Worker {
public:
    explicit Worker(Compressor& c) : c_(c), ring_(Uring::ofThisThread()), readBufs_(ring_ ? kBatch : 0) {}

    void run()
    {
        while (takeBatch()) {
            const bool batched = readBatch();
            for (size_t i = 0; i < batch_.size(); ++i) {
                Piece& p = *batch_[i];
                if (batched && reads_[i].fd >= 0)
                    handle(p, &reads_[i], &readBufs_[i]);
                else
                    handle(p, nullptr, nullptr);
                if (batched)
                    ring_->closeLater(reads_[i].fd);
                c_.complete(p);
            }
        }
        if (token_ >= 0)
            c_.tokens_->release(token_);
    }

private:
    // Gives the token back when there is no work, and now and then to let a waiting zipper
    // have a turn. Called with the lock held.
    void settleToken(std::unique_lock<std::mutex>& lk)
    {
        if (token_ == kTokenless) {
            c_.tokenless_ = false;
            token_ = -1;
        }
        if (token_ < 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        bool handOn = !c_.queue_.empty() && !c_.stop_ && now - since_ >= kSlice;
        if (handOn && !c_.tokens_->othersWaiting()) {
            // No one to hand it on to: the pause would only idle the core.
            handOn = false;
            since_ = now;
        }
        if (c_.queue_.empty() || c_.stop_ || handOn) {
            lk.unlock();
            c_.tokens_->release(token_);
            lk.lock();
            --c_.held_;
            token_ = -1;
            // Long enough for a waiting zipper to notice the free token.
            if (handOn)
                c_.work_.wait_for(lk, kHandOn);
        }
    }

    // Waits for work, with a token where tokens are shared, and takes a piece into the batch,
    // with the small files that follow it; false once the pool stops.
    bool takeBatch()
    {
        batch_.clear();
        for (;;) {
            std::unique_lock lk(c_.m_);
            settleToken(lk);
            c_.work_.wait(lk, [&] { return c_.stop_ || !c_.queue_.empty(); });
            if (c_.stop_)
                return false;
            if (!gatePassed_ && c_.queue_.front()->src) {
                lk.unlock();
                passReadGate();  // before a batch is taken, so that a test can fill the queue
                gatePassed_ = true;
                continue;
            }
            if (c_.tokens_ && token_ < 0) {
                token_ = c_.takeToken(lk);
                if (token_ == -1)
                    continue;
                since_ = std::chrono::steady_clock::now();
            }
            if (c_.queue_.empty())
                continue;  // taken by another thread while this one sought a token
            auto& queue = c_.queue_;
            batch_.push_back(std::move(queue.front()));
            queue.pop_front();
            // Small files that follow come along, but never more than half of what waits:
            // the other threads need work too.
            if (ring_ && batchable(*batch_.front())) {
                const size_t more = std::min(kBatch - 1, queue.size() / 2);
                while (batch_.size() <= more && batchable(*queue.front())) {
                    batch_.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
            }
            return true;
        }
    }

    // Opens and reads the files of a batch of more than one at once; false when they are
    // to be read one by one.
    bool readBatch()
    {
        if (batch_.size() <= 1)
            return false;
        reads_.clear();
        for (size_t i = 0; i < batch_.size(); ++i) {
            const Piece& p = *batch_[i];
            readBufs_[i].resize(static_cast<size_t>(p.src->st.st_size));
            reads_.push_back({p.src->folder->fd.get(), p.src->leaf(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                              readBufs_[i].data(), readBufs_[i].size()});
        }
        return ring_->readAll(reads_);
    }

    // Reads the piece's file, unless its bytes came with it or were read in a batch (`r` and
    // `batchedBytes`), and compresses them; a failure becomes the piece's error.
    void handle(Piece& p, Uring::Read* r, Bytes* batchedBytes)
    {
        try {
            const bool whole = p.src != nullptr;
            if (whole) {
                SourceReader reader(*p.src, p.old, check_);
                p.read = r ? reader.takeBatched(*r, *batchedBytes) : reader.readWhole(fileBuf_, stepBuf_);
                if (p.read.shortage)
                    p.error = p.read.failure;
            }
            Bytes& in = r ? *batchedBytes : whole ? fileBuf_ : p.in;
            if (p.read.state == SourceRead::State::Read && p.error.empty())
                compress(p, in);
            // A stored entry is written from `in`, or from its block.
            if (p.stored && whole && !results_.keep(p, in.data(), in.size()))
                p.in.assign(in.begin(), in.end());
            else if (!p.stored)
                Bytes().swap(p.in);
            if (fileBuf_.capacity() > (8u << 20))  // one large file that reported size 0
                Bytes().swap(fileBuf_);
        } catch (const std::bad_alloc&) {
            p.error = "out of memory";
        } catch (const ZipError& e) {
            p.error = e.what();
        } catch (const std::exception& e) {
            p.error = std::string("cannot compress: ") + e.what();
        }
    }

    // Deflates `in` into the piece's result, or marks it stored where deflate would not help.
    void compress(Piece& p, const Bytes& in)
    {
        if (c_.level_ == 0 || p.storeOnly || (p.single && in.empty())
            || (p.single && looksIncompressible(in.data(), in.size()))) {
            p.stored = true;
            return;
        }
        if (!d_)
            d_ = std::make_unique<Deflater>(c_.level_);
        packedBuf_.clear();
        d_->compress(in.data(), in.size(), p.final, packedBuf_);
        if (p.single && packedBuf_.size() >= in.size())
            p.stored = true;
        else if (!results_.keep(p, packedBuf_.data(), packedBuf_.size()))
            p.out.assign(packedBuf_.begin(), packedBuf_.end());
    }

    Compressor& c_;
    Uring* const ring_;
    std::unique_ptr<Deflater> d_;
    Bytes fileBuf_, packedBuf_, stepBuf_;
    ResultBlocks results_;
    EntryCheck check_;
    std::vector<std::shared_ptr<Piece>> batch_;
    std::vector<Uring::Read> reads_;
    std::vector<Bytes> readBufs_;
    bool gatePassed_ = false;
    int token_ = -1;
    std::chrono::steady_clock::time_point since_;
};

Compressor::Compressor(int level, unsigned threads, CoreTokens* tokens)
    : level_(level),
      tokens_(tokens && tokens->shared() ? tokens : nullptr)
{
    try {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            threads_.push_back(startThread<std::thread>([this] { Worker(*this).run(); }));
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

void Compressor::complete(Piece& p)
{
    bool wake;
    {
        std::lock_guard lk(m_);
        p.done.store(true, std::memory_order_release);
        wake = ++completed_ >= wakeAt_ || queue_.empty();
    }
    if (wake)
        done_.notify_all();
}

}  // namespace pkzip
