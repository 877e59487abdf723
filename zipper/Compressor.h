#pragma once
// A pool of threads, one per core, each with its own Deflater.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pkzip {

struct Piece {
  std::vector<uint8_t> in;
  uint64_t length = 0;  // of `in` as submitted
  std::vector<uint8_t> out;
  bool final = true;
  bool single = false;  // the whole entry: stored when deflate does not shrink it
  bool stored = false;  // `in` is the result
  bool done = false;
  std::string error;
};

class Compressor {
 public:
  Compressor(int level, unsigned threads);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  void submit(const std::shared_ptr<Piece>& p);
  bool isDone(const Piece& p);
  void wait(const Piece& p);

 private:
  void work();

  int level_;
  std::mutex m_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<Piece>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pkzip
