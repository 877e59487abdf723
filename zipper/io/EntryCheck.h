#pragma once
// Checks the data of an old archive's entry, which is left in the new archive only when it
// still holds what its central record says.
#include <cstdint>
#include <optional>

#include "base/Bytes.h"
#include "format/OldArchive.h"

struct libdeflate_decompressor;

namespace pkzip {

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
    // than store and deflate are taken on trust. `dataCrc`, when given, receives the CRC-32 of
    // the entry's data as stored (not for those other methods). Throws ZipError when the
    // archive cannot be read.
    bool intact(int fd, uint64_t dataAt, const StoredEntry& e, const uint8_t* file = nullptr,
                std::optional<uint32_t>* dataCrc = nullptr);
    // True when the `n` bytes of data at `dataAt` have the CRC-32 `crc`: the check of an entry
    // whose file was found unchanged by its recorded state.
    bool storedCrcIs(int fd, uint64_t dataAt, uint64_t n, uint32_t crc);

private:
    bool streamed(int fd, uint64_t dataAt, const StoredEntry& e, std::optional<uint32_t>* dataCrc);
    // [at, at + n) of the archive, or nullptr when the file ends before.
    const uint8_t* bytesAt(int fd, uint64_t at, size_t n);
    libdeflate_decompressor* d_ = nullptr;
    Bytes in_, out_, win_;
    int winFd_ = -1;
    uint64_t winAt_ = 0;
};

}  // namespace pkzip
