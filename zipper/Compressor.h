#pragma once
// A pool of threads, one per core, that read small files and deflate pieces.
#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Deflater.h"
#include "FileSpec.h"
#include "ZipFormat.h"

namespace pkzip {

struct Piece {
  // When `src` is set the worker reads that whole file itself; an `old` entry
  // whose size, time and CRC equal the file's is not compressed again (`unchanged`).
  const SourceFile* src = nullptr;
  const EntryRecord* old = nullptr;
  struct stat st {};  // as listed: the whole file is st_size bytes, at most one piece
  std::string failure;  // why the file could not be read
  bool unchanged = false;
  bool changed = false;  // written to while being read (or after it was listed)

  Bytes in;
  uint64_t length = 0;  // bytes expected in `in`, for the memory budget
  uint64_t size = 0;    // bytes read
  uint32_t crc = 0;
  Bytes out;
  bool final = true;
  bool single = false;  // the whole entry: stored when deflate does not shrink it
  bool storeOnly = false;
  bool stored = false;  // `in` is the result
  bool done = false;
  std::string error;  // compression failed
};

class Compressor {
 public:
  Compressor(int level, unsigned threads);
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  void submit(const std::shared_ptr<Piece>& p);
  bool isDone(const Piece& p);
  // Waits until `p` is done and, to save wake-ups, a few more pieces with it.
  void wait(const Piece& p);

 private:
  void work();

  int level_;
  std::mutex m_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<Piece>> queue_;
  bool stop_ = false;
  uint64_t completed_ = 0;
  uint64_t wakeAt_ = UINT64_MAX;  // completions the waiting writer wants to see
  std::vector<std::thread> threads_;
};

// Reads up to `limit` bytes (more is an error), growing `v` from `hint`.
bool readUpTo(int fd, size_t hint, size_t limit, Bytes& v, int& err);

// Size and modification time of a file equal those of its entry.
bool sameSizeAndTime(const EntryRecord& e, const struct stat& st);

}  // namespace pkzip
