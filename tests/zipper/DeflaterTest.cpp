// Pieces deflated apart must join into one stream that a standard inflater reads back.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <random>

#include "Harness.h"
#include "compress/Deflater.h"

namespace {

std::string inflateAll(const std::string& z, size_t expect)
{
    std::string out(expect + 1, '\0');
    z_stream s {};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    s.avail_in = static_cast<uInt>(z.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&s, Z_FINISH);
    EXPECT_EQ(r, Z_STREAM_END);
    EXPECT_EQ(s.avail_in, 0u) << "trailing bytes after the final block";
    out.resize(out.size() - s.avail_out);
    inflateEnd(&s);
    return out;
}

TEST(Deflater, PiecesJoinIntoOneValidStream)
{
    std::mt19937 rng(7);  // 32-bit results
    // Many sizes and kinds of data so that every bit alignment of a piece's end occurs.
    for (int level : {1, 6, 9}) {
        pkzip::Deflater d(level);
        for (int round = 0; round < 40; ++round) {
            std::string input;
            pkzip::Bytes z;
            const int pieces = 1 + static_cast<int>(rng() % 4);
            for (int p = 0; p < pieces; ++p) {
                const size_t n = 1 + rng() % 70000;
                const auto kind = static_cast<unsigned>(rng() % 3);
                std::string chunk = kind == 0 ? zt::textData(n, static_cast<unsigned>(rng()))
                    : kind == 1               ? zt::randomData(n, static_cast<unsigned>(rng()))
                                              : std::string(n, static_cast<char>(rng()));
                d.compress(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), p == pieces - 1, z);
                input += chunk;
            }
            ASSERT_EQ(inflateAll(std::string(z.begin(), z.end()), input.size()), input)
                << "level " << level << " round " << round;
        }
    }
}

// The default level keeps its exact output; -9 is smaller than plain libdeflate 9
// on the files it spends the near-optimal parser on, and no larger on the rest.
TEST(Deflater, LevelsAgainstPlainLibdeflate)
{
    const struct {
        int level, plain;
        size_t n;
        bool smaller;
    } cases[] = {
        {6, 5, 40000, false}, {6, 5, 300000, false}, {9, 9, 5000, false}, {9, 9, 40000, true}, {9, 9, 300000, false}};
    for (const auto& c : cases) {
        const std::string text = zt::textData(c.n, 11);
        const auto* in = reinterpret_cast<const uint8_t*>(text.data());
        pkzip::Bytes ours;
        pkzip::Deflater(c.level).compress(in, text.size(), true, ours);
        libdeflate_compressor* lc = libdeflate_alloc_compressor(c.plain);
        std::string plain(libdeflate_deflate_compress_bound(lc, text.size()), '\0');
        plain.resize(libdeflate_deflate_compress(lc, in, text.size(), plain.data(), plain.size()));
        libdeflate_free_compressor(lc);
        const std::string got(ours.begin(), ours.end());
        SCOPED_TRACE("level " + std::to_string(c.level) + ", " + std::to_string(c.n) + " bytes");
        EXPECT_EQ(inflateAll(got, text.size()), text);
        if (c.smaller)
            EXPECT_LT(got.size(), plain.size());
        else if (c.level == 9)
            EXPECT_LE(got.size(), plain.size());
        else
            EXPECT_TRUE(got == plain);
    }
}

// The quick look decides whether a file is stored without trying: it must never
// store what deflate shrinks, nor deflate what it cannot.
TEST(Deflater, OnlyDataThatDeflateCannotShrinkLooksIncompressible)
{
    const std::string noise = zt::randomData(1u << 20, 3);
    std::string hex;  // 4 bits of noise a byte: Huffman coding alone halves it
    for (size_t i = 0; i < (1u << 19); ++i)
        hex += "0123456789abcdef"[static_cast<unsigned char>(noise[i]) & 15];
    std::string repeats;  // bytes as even as noise, but each 1 KiB comes round again and again
    while (repeats.size() < (1u << 20))
        repeats += noise.substr(0, 1024);
    const struct {
        const char* what;
        std::string data;
        bool incompressible;
    } cases[] = {
        {"text", zt::textData(1u << 20, 5), false},
        {"noise", noise, true},
        {"hex digits of noise", hex, false},
        {"repeated noise", repeats, false},
        {"noise too short to sample", noise.substr(0, 20000), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pkzip::looksIncompressible(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()),
                  c.incompressible)
            << c.what;
}

}  // namespace
