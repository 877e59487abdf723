#pragma once
// A pool of threads, one per core, that read small files and deflate pieces.
// Where the user's core tokens are shared with other zippers, a thread works while
// it holds one, or without one when the holders are stuck.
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

#include "compress/CoreTokens.h"
#include "compress/Deflater.h"
#include "format/ZipFormat.h"
#include "io/FileSpec.h"
#include "io/SourceReader.h"

namespace pkzip {

struct Piece {
    // When `src` is set the worker reads that whole file itself, against `old`.
    const SourceFile* src = nullptr;
    OldEntry old;
    SourceRead read;

    Bytes in;
    uint64_t length = 0;  // bytes expected in `in`, for the memory budget
    Bytes out;
    // Or a small result, in a block its thread fills with many: no allocation a file.
    std::shared_ptr<uint8_t[]> block;
    const uint8_t* result = nullptr;
    size_t resultSize = 0;
    bool final = true;
    bool single = false;  // the whole entry: stored when deflate does not shrink it
    bool storeOnly = false;
    bool stored = false;  // `in` is the result
    std::atomic<bool> done {false};  // set last, after every other field
    std::string error;  // compression failed, or a shortage that ends the run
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
    class Worker;  // the state of one pool thread

    void stop();
    int takeToken(std::unique_lock<std::mutex>& lk);
    // Marks `p` done and wakes the writer when it waits for it.
    void complete(Piece& p);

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

}  // namespace pkzip
