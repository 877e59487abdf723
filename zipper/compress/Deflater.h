#pragma once
// Deflate with libdeflate, one piece of an entry at a time, so that one large
// file is compressed in parallel pieces and in bounded memory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

struct libdeflate_compressor;

#include "base/Bytes.h"

namespace pkzip {

// The libdeflate level for `n` bytes (a whole file, or a piece of a large one)
// at the zipper's level 1..9.
int libdeflateLevel(int level, size_t n);

// A quick sample: true when deflate will barely shrink this data (already
// compressed formats), so that it is stored without trying.
bool looksIncompressible(const uint8_t* data, size_t n);

class Deflater {
public:
    explicit Deflater(int level);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Appends the deflate data of `in` to `out`. A piece that is not `final` ends
    // on a byte boundary and without the final-block flag, so the pieces of one
    // entry, concatenated in order, are one valid deflate stream.
    void compress(const uint8_t* in, size_t n, bool final, Bytes& out);

private:
    int level_;
    // By libdeflate level, made on first use: -9 takes two, and the near-optimal
    // one holds about 9 MB.
    std::array<libdeflate_compressor*, 13> c_ {};
    std::vector<uint8_t> scratch_;
};

}  // namespace pkzip
