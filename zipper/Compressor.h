#pragma once
// A pool of threads, one per core, that read small files and deflate pieces.
// A thread works only while it holds one of the user's core tokens.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreTokens.h"
#include "Deflater.h"
#include "FileSpec.h"
#include "ZipFormat.h"

struct libdeflate_decompressor;

namespace pkzip {

struct Piece {
    // When `src` is set the worker reads that whole file itself; an `old` entry
    // whose size, time and CRC equal the file's is not compressed again (`unchanged`).
    const SourceFile* src = nullptr;
    const EntryRecord* old = nullptr;
    int oldFd = -1;  // the old archive, and where `old`'s data starts in it
    uint64_t oldDataAt = 0;
    bool damaged = false;  // `old` matched the file but its data did not hold together: zipped anew
    bool overCap = false;  // a file that reported size 0 held more than unsizedCap() bytes
    struct stat st {};  // as listed: the whole file is st_size bytes, at most one piece
    std::string failure;  // why the file could not be read
    bool unchanged = false;
    bool changed = false;  // written to while being read (or after it was listed)

    Bytes in;
    uint64_t length = 0;  // bytes expected in `in`, for the memory budget
    uint64_t size = 0;  // bytes read
    uint32_t crc = 0;
    Bytes out;
    bool final = true;
    bool single = false;  // the whole entry: stored when deflate does not shrink it
    bool storeOnly = false;
    bool stored = false;  // `in` is the result
    std::atomic<bool> done {false};  // set last, after every other field
    std::string error;  // compression failed
};

// Files that report size 0 (procfs, sysfs) are read to their end, up to this many
// bytes: 64 MiB (tests may set fewer with PKZIP_TEST_UNSIZED_CAP).
uint64_t unsizedCap();

// Inflates an old entry to check its data against its CRC.
class EntryCheck {
public:
    EntryCheck();
    ~EntryCheck();
    EntryCheck(const EntryCheck&) = delete;
    EntryCheck& operator=(const EntryCheck&) = delete;
    // True when entry `e`, whose data starts at `dataAt` in the archive open at `fd`,
    // inflates to its size and CRC. `file`, when given, holds the e.size bytes of a file
    // with the entry's CRC: comparing with them costs less than a CRC. Methods other
    // than store and deflate are taken on trust. Throws ZipError when the archive cannot be read.
    bool intact(int fd, uint64_t dataAt, const EntryRecord& e, const uint8_t* file = nullptr);

private:
    bool streamed(int fd, uint64_t dataAt, const EntryRecord& e);
    // [at, at + n) of the archive, or nullptr when the file ends before.
    const uint8_t* bytesAt(int fd, uint64_t at, size_t n);
    libdeflate_decompressor* d_ = nullptr;
    Bytes in_, out_, win_;
    int winFd_ = -1;
    uint64_t winAt_ = 0;
};

class Compressor {
public:
    // Without `tokens` every thread works whenever there is work.
    Compressor(int level, unsigned threads, CoreTokens* tokens = nullptr);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    void submit(const std::shared_ptr<Piece>& p);
    bool isDone(const Piece& p);
    // Waits until `p` is done and, to save wake-ups, a few more pieces with it.
    void wait(const Piece& p);

private:
    void stop();
    void work();
    int takeToken(std::unique_lock<std::mutex>& lk);

    int level_;
    CoreTokens* tokens_;
    unsigned held_ = 0;  // tokens held by our threads
    bool seeking_ = false;  // one thread at a time asks for a token
    bool tokenless_ = false;  // a thread works without one: the holders are stuck
    std::vector<uint64_t> seen_;  // the tokens' stamps when last looked at
    std::chrono::steady_clock::time_point seenAt_, stuckSince_;
    std::mutex m_;
    std::condition_variable work_, done_;
    std::deque<std::shared_ptr<Piece>> queue_;
    bool stop_ = false;
    uint64_t completed_ = 0;
    uint64_t wakeAt_ = UINT64_MAX;  // completions the waiting writer wants to see
    std::vector<std::thread> threads_;
};

// Size and modification time of a file equal those of its entry.
bool sameSizeAndTime(const EntryRecord& e, const struct stat& st);

// Reads from the file's offset until `want` bytes are in or the file ends; the
// bytes read, or -1 (errno set) on a read error.
ssize_t readUpTo(int fd, uint8_t* to, size_t want);

// Reads the file from its start in steps of `step`'s size: true when it holds
// exactly `size` bytes with this CRC. Otherwise it is left at its start again,
// or `failure` says why it could not be read.
bool holdsContent(int fd, uint64_t size, uint32_t crc, Bytes& step, std::string& failure);

// The file is not as it was listed: it was written to while being read.
bool changedSince(int fd, const struct stat& listed, uint64_t bytesRead);
// The same, from a stat of the file taken after the read.
bool changedAfter(const struct stat& now, const struct stat& listed, uint64_t bytesRead);

}  // namespace pkzip
