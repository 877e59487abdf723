/*
 * Checks that an entry's bytes in the archive still give the content its record describes.
 * intact() handles small entries whole, through the read-ahead window of bytesAt(), and passes
 * large ones to streamed(). storedCrcIs() checks the bytes as stored, without unpacking, against a
 * CRC the caller has. Buffers, window and decompressor are reused from call to call, so calls on
 * one EntryCheck must not overlap, and a pointer from bytesAt() holds only until the next call.
 */
#include "io/EntryCheck.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/Errors.h"
#include "posix/FullIo.h"

namespace pkzip {

namespace {

// Reads `n` bytes at `at`; fewer only at the end of the file.
size_t readAtExactly(int fd, uint64_t at, uint8_t* to, size_t n)
{
    const ssize_t got = quarno::posix::preadFull(fd, to, n, at);
    if (got < 0)
        throw ZipError(kError, "", "cannot read archive: " + errnoText(errno));
    return static_cast<size_t>(got);
}

}  // namespace

EntryCheck::EntryCheck() = default;

EntryCheck::~EntryCheck()
{
    if (d_)
        libdeflate_free_decompressor(d_);
}

bool EntryCheck::intact(int fd, uint64_t dataAt, const StoredEntry& e, const uint8_t* file,
                        std::optional<uint32_t>* dataCrc)
{
    // Other methods are not unpacked here: the answer is true with nothing read, and dataCrc stays
    // unset.
    if (e.method != kMethodStore && e.method != kMethodDeflate)
        return true;
    // Small entries, the bulk of a re-zip, are read at once; others a step at a time.
    constexpr uint64_t kWhole = 4u << 20;
    // Both sizes are bounded, which also limits the buffers below. The compressed side gets a
    // sixteenth more, 4.25 MiB, since data that does not shrink can come out slightly larger.
    if (e.size > kWhole || e.compressedSize > kWhole + (kWhole >> 4))
        return streamed(fd, dataAt, e, dataCrc);
    const auto holds = [&](const uint8_t* data, size_t n) {
        // The length test comes first so that memcmp() stays within `file`, which must hold e.size
        // bytes. With `file` given, the bytes themselves are compared and e.crc is not used.
        return n == e.size && (file ? std::memcmp(data, file, n) == 0 : libdeflate_crc32(0, data, n) == e.crc);
    };
    const auto n = static_cast<size_t>(e.compressedSize);
    const uint8_t* data = bytesAt(fd, dataAt, n);
    if (!data)
        return false;
    if (dataCrc)
        *dataCrc = libdeflate_crc32(0, data, n);
    if (e.method == kMethodStore)
        return holds(data, n);
    // Room for exactly e.size bytes: a stream that yields more fails to decompress, and one that
    // yields less fails the length test in holds().
    out_.resize(static_cast<size_t>(e.size));
    if (!d_ && !(d_ = libdeflate_alloc_decompressor()))
        throw std::bad_alloc();
    size_t got = 0;
    return libdeflate_deflate_decompress(d_, data, n, out_.data(), out_.size(), &got) == LIBDEFLATE_SUCCESS
        && holds(out_.data(), got);
}

const uint8_t* EntryCheck::bytesAt(int fd, uint64_t at, size_t n)
{
    // Small entries come in archive order, and one read takes many of them.
    constexpr size_t kAhead = 256u << 10;
    if (fd != winFd_ || at < winAt_ || at + n > winAt_ + win_.size()) {
        // If the read throws, the half-filled window then matches no descriptor and cannot be
        // taken for data.
        winFd_ = -1;  // until the read is in
        win_.resize(std::max(n, kAhead));
        // Cut to what was read, so near the end of the file the window claims no bytes it lacks. A
        // window read at 1000 otherwise reaches 263144 and serves 50000 bytes at 200000 without a
        // read.
        win_.resize(readAtExactly(fd, at, win_.data(), win_.size()));
        winFd_ = fd;
        winAt_ = at;
        if (win_.size() < n)
            return nullptr;
    }
    return win_.data() + (at - winAt_);
}

bool EntryCheck::storedCrcIs(int fd, uint64_t dataAt, uint64_t n, uint32_t crc)
{
    constexpr uint64_t kWhole = 4u << 20;
    if (n <= kWhole) {
        const uint8_t* data = bytesAt(fd, dataAt, static_cast<size_t>(n));
        return data && libdeflate_crc32(0, data, static_cast<size_t>(n)) == crc;
    }
    constexpr size_t kStep = 256u << 10;
    in_.resize(kStep);
    uint32_t got = 0;
    for (uint64_t at = dataAt, left = n; left > 0;) {
        const auto step = static_cast<size_t>(std::min<uint64_t>(kStep, left));
        if (readAtExactly(fd, at, in_.data(), step) != step)
            return false;
        got = libdeflate_crc32(got, in_.data(), step);
        at += step;
        left -= step;
    }
    return got == crc;
}

bool EntryCheck::streamed(int fd, uint64_t dataAt, const StoredEntry& e, std::optional<uint32_t>* dataCrc)
{
    constexpr size_t kStep = 256u << 10;
    in_.resize(kStep);
    out_.resize(kStep);
    uint32_t crc = 0, stored = 0;
    uint64_t size = 0, left = e.compressedSize, at = dataAt;
    // Returns 0 when the file ends early or nothing is left; callers take either as the end of
    // input.
    const auto readStep = [&] {
        const auto n = static_cast<size_t>(std::min<uint64_t>(kStep, left));
        if (readAtExactly(fd, at, in_.data(), n) != n)
            return size_t {0};
        stored = libdeflate_crc32(stored, in_.data(), n);
        at += n;
        left -= n;
        return n;
    };
    if (e.method == kMethodStore) {
        while (left > 0) {
            const size_t n = readStep();
            if (n == 0)
                return false;
            crc = libdeflate_crc32(crc, in_.data(), n);
            size += n;
        }
        if (dataCrc)
            *dataCrc = stored;
        return size == e.size && crc == e.crc;
    }
    z_stream z {};
    // Negative window bits mean raw deflate, as ZIP stores it, without zlib's header and checksum.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0) {
            const size_t n = readStep();
            if (n == 0)
                break;
            z.next_in = in_.data();
            z.avail_in = static_cast<uInt>(n);
        }
        z.next_out = out_.data();
        z.avail_out = static_cast<uInt>(out_.size());
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = out_.size() - z.avail_out;
        crc = libdeflate_crc32(crc, out_.data(), produced);
        size += produced;
        // No need to unpack the rest: the size is already wrong.
        if (size > e.size)
            break;
        // inflate() only ran out of input here, and more is left to read, so the loop goes on.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && left > 0)
            rc = Z_OK;
    }
    inflateEnd(&z);
    if (dataCrc)
        *dataCrc = stored;
    // Input left over after the stream's end also fails. As `left` must be 0, dataCrc covers all
    // the compressed bytes whenever the result is true; after an early stop it covers only those
    // read.
    return rc == Z_STREAM_END && left == 0 && z.avail_in == 0 && size == e.size && crc == e.crc;
}

}  // namespace pkzip
