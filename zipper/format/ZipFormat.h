#pragma once
// The ZIP records the zipper reads and writes (local and central headers,
// ZIP64 extra field and end records, extended timestamp).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/ListedStat.h"

namespace pkzip {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kTimeExtraId = 0x5455;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr uint16_t kMadeByUnix = (3u << 8) | 63;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kMax16 = 0xFFFFu;

inline void put16(std::string& b, uint64_t v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& b, uint64_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, (v >> 16) & 0xFFFF);
}
inline void put64(std::string& b, uint64_t v)
{
    put32(b, v & 0xFFFFFFFFu);
    put32(b, v >> 32);
}
inline uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
        | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t get64(const unsigned char* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }

// DOS date (high 16 bits) and time (low 16 bits) in local time, clamped to 1980..2107.
uint32_t dosDateTime(time_t t);
time_t timeFromDos(uint32_t dosDateTime);

bool isValidUtf8(std::string_view s);

// What the central directory says about one entry; also what the writer needs to
// write one. `extra` holds the extra fields other than ZIP64, which is rebuilt.
struct EntryRecord {
    uint16_t madeBy = kMadeByUnix;
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint16_t method = kMethodDeflate;
    uint32_t dosTime = 0;  // date << 16 | time
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint16_t internalAttr = 0;
    uint32_t externalAttr = 0;
    std::string name;
    std::string extra;
    std::string comment;
};

// An extended timestamp field holding the modification time, or "" when it
// does not fit the field's signed 32 bits.
std::string timeExtra(time_t mtime);

// The modification time from an extended timestamp field in `extra`, if any.
bool findUnixMtime(std::string_view extra, int64_t& mtime);

// What the file an entry was made from looked like when it was listed, and a CRC-32 of the
// entry's data as written: a file whose inode, modification and change times (to the
// nanosecond) and size are the same is unchanged, as version-control systems trust their index:
// any write, truncation, chmod or rename moves the change time, which no program can set.
struct FileState {
    uint64_t ino = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    uint32_t dataCrc = 0;  // of the compressed bytes: what a kept entry is checked by
    bool operator==(const FileState&) const = default;
};
// The file's state as listed, or false when its times do not fit 64-bit nanoseconds.
bool fileStateOf(const ListedStat& st, FileState& out);

// Why `extra` is not a row of whole fields (each an id, a length and that many bytes), or "".
// Up to three zero bytes after the last field are padding, as readers allow (Android's alignment).
std::string extraFieldFault(std::string_view extra);

// Local header for a new entry. With `zip64` it carries a ZIP64 field holding
// both sizes; the header's size fields then read 0xFFFFFFFF.
std::string localHeader(const EntryRecord& e, bool zip64);
void appendLocalHeader(std::string& b, const EntryRecord& e, bool zip64);

// Central directory record, at `offset`; a ZIP64 field is added for any value that needs it.
std::string centralRecord(const EntryRecord& e, uint64_t offset);
// The same appended to `b`: writing a million records reuses one buffer.
void appendCentralRecord(std::string& b, const EntryRecord& e, uint64_t offset);
inline std::string centralRecord(const EntryRecord& e) { return centralRecord(e, e.offset); }

// ZIP64 end record and locator when needed, then the end record.
std::string endRecords(uint64_t entries, uint64_t cdOffset, uint64_t cdSize, const std::string& comment);

}  // namespace pkzip
