#include "compress/Deflater.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cmath>
#include <new>
#include <stdexcept>

namespace pkzip {

namespace {

struct Bits {
    uint64_t lastHeader = 0;  // bit position of the final block's header
    uint64_t end = 0;  // bit position just after the final block
};

// Walks the blocks of a complete raw deflate stream with zlib to find where the
// final block starts and where it ends, down to the bit.
Bits findFinalBlock(const uint8_t* data, size_t n, size_t expectedOut, std::vector<uint8_t>& scratch)
{
    z_stream z {};
    if (inflateInit2(&z, -15) != Z_OK)
        throw std::bad_alloc();
    scratch.resize(1u << 18);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(n);
    Bits b;
    size_t produced = 0;
    bool done = false;
    while (!done) {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        const int r = inflate(&z, Z_BLOCK);
        produced += scratch.size() - z.avail_out;
        if (r != Z_OK) {
            inflateEnd(&z);
            throw std::runtime_error("deflate piece check failed");
        }
        if (z.data_type & 128) {
            const uint64_t at = static_cast<uint64_t>(z.next_in - data) * 8 - static_cast<uint64_t>(z.data_type & 7);
            if (z.data_type & 64) {
                b.end = at;
                done = true;
            } else {
                b.lastHeader = at;
            }
        }
    }
    inflateEnd(&z);
    if (produced != expectedOut || (b.end + 7) / 8 != n || !(data[b.lastHeader / 8] & (1u << (b.lastHeader % 8))))
        throw std::runtime_error("deflate piece check failed");
    return b;
}

}  // namespace

bool looksIncompressible(const uint8_t* data, size_t n)
{
    constexpr size_t kSample = 4096, kSamples = 8;
    if (n < 8 * kSample)
        return false;  // cheap enough to just deflate
    // First a far cheaper look at how evenly the sampled bytes spread. Below 7 bits
    // a byte, Huffman coding alone saves more than the deflate test asks for, so
    // text and code, the bulk of most trees, never pay for that test.
    uint32_t counts[4][256] = {};
    for (size_t i = 0; i < kSamples; ++i) {
        const uint8_t* s = data + (n - kSample) / (kSamples - 1) * i;
        for (size_t k = 0; k < kSample; k += 4) {
            ++counts[0][s[k]];
            ++counts[1][s[k + 1]];
            ++counts[2][s[k + 2]];
            ++counts[3][s[k + 3]];
        }
    }
    double bits = 0;
    constexpr double kTotal = kSample * kSamples;
    for (size_t b = 0; b < 256; ++b) {
        const uint32_t c = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
        if (c)
            bits -= c * std::log2(c / kTotal);
    }
    if (bits < 7 * kTotal)
        return false;
    struct Holder {
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        ~Holder() { libdeflate_free_compressor(c); }
    };
    thread_local Holder h;
    if (!h.c)
        return false;
    uint8_t out[kSample + 1024];
    size_t in = 0, packed = 0;
    for (size_t i = 0; i < kSamples; ++i) {
        const size_t at = (n - kSample) / (kSamples - 1) * i;
        const size_t m = libdeflate_deflate_compress(h.c, data + at, kSample, out, sizeof out);
        in += kSample;
        packed += m ? m : kSample;
    }
    return packed * 100 >= in * 98;
}

int libdeflateLevel(int level, size_t n)
{
    // The default (6) is the fastest libdeflate level whose archives are no larger
    // than other zippers' at their default. -9 spends libdeflate's near-optimal
    // parser (10) on files of 16 to 128 KiB, the bulk of a source tree's bytes: it
    // saves about as much per CPU second on any size, so the bounds only set how
    // much of a tree pays its fourfold cost. Below them, entries of many small files
    // are already smaller than other zippers' and the time goes to the files
    // themselves; above, large files keep -9 within its time.
    constexpr size_t kFineFrom = 16u << 10, kFineTo = 128u << 10;
    static const int map[10] = {0, 1, 2, 3, 4, 5, 5, 6, 8, 9};
    if (level >= 9)
        return n > kFineFrom && n <= kFineTo ? 10 : 9;
    return map[level < 0 ? 0 : level];
}

Deflater::Deflater(int level) : level_(level) {}

Deflater::~Deflater()
{
    for (auto* c : c_)
        libdeflate_free_compressor(c);
}

void Deflater::compress(const uint8_t* in, size_t n, bool final, Bytes& out)
{
    libdeflate_compressor*& c = c_[static_cast<size_t>(libdeflateLevel(level_, n))];
    if (!c && !(c = libdeflate_alloc_compressor(libdeflateLevel(level_, n))))
        throw std::bad_alloc();
    const size_t base = out.size();
    out.resize(base + libdeflate_deflate_compress_bound(c, n) + 5);
    const size_t m = libdeflate_deflate_compress(c, in, n, out.data() + base, out.size() - base);
    if (m == 0)
        throw std::runtime_error("deflate failed");
    out.resize(base + m);
    if (final)
        return;
    const Bits b = findFinalBlock(out.data() + base, m, n, scratch_);
    out[base + b.lastHeader / 8] &= static_cast<uint8_t>(~(1u << (b.lastHeader % 8)));
    // An empty stored block realigns to a byte boundary: three zero header bits
    // (in the zero padding when it has room), then LEN 0 and NLEN 0xFFFF.
    const unsigned used = static_cast<unsigned>(b.end % 8);
    if (used != 0)
        out.back() &= static_cast<uint8_t>((1u << used) - 1);
    if (used == 0 || used > 5)
        out.push_back(0);
    out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
}

}  // namespace pkzip
