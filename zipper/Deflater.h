#pragma once
// Deflate with libdeflate, one piece of an entry at a time, so that one large
// file is compressed in parallel pieces and in bounded memory.
#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

namespace pkzip {

// The libdeflate level used for the zipper's level 1..9.
int libdeflateLevel(int level);

class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends the deflate data of `in` to `out`. A piece that is not `final` ends
  // on a byte boundary and without the final-block flag, so the pieces of one
  // entry, concatenated in order, are one valid deflate stream.
  void compress(const uint8_t* in, size_t n, bool final, std::vector<uint8_t>& out);

 private:
  libdeflate_compressor* c_;
  std::vector<uint8_t> scratch_;
};

}  // namespace pkzip
