#pragma once
// What the parts of the reading of an old archive share: bounded reads, the failure that
// calls an archive damaged, the end records found, and the reader that walks the archive.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/OldArchive.h"

namespace pkzip {

namespace reading {

constexpr size_t kEndSize = 22, kLocatorSize = 20, kZip64EndSize = 56;

// Reads [off, off + n) of the archive; a short read means the file shrank since it was opened.
void readAt(int fd, uint64_t off, void* buf, size_t n, const std::string& path);

[[noreturn]] void damaged(const std::string& path, const std::string& what, const std::string& detail);

inline std::string entryText(const EntryRecord& e) { return "entry \"" + e.name + "\""; }

// a + b, or nullopt when it does not fit 64 bits.
inline std::optional<uint64_t> add(uint64_t a, uint64_t b)
{
    uint64_t s;
    if (__builtin_add_overflow(a, b, &s))
        return std::nullopt;
    return s;
}

// Bytes of the file in [begin, limit), read in bounded blocks as they are asked for,
// so that no claimed size ever decides how much is allocated.
class Window {
public:
    Window(int fd, std::string path, uint64_t limit) : fd_(fd), path_(std::move(path)), limit_(limit) {}
    // [pos, pos + n), reading `ahead` bytes (at least n) when it is not held; nullptr past the limit.
    const unsigned char* get(uint64_t pos, size_t n, size_t ahead)
    {
        const auto end = add(pos, n);
        if (!end || *end > limit_)
            return nullptr;
        if (pos < at_ || *end > at_ + buf_.size()) {
            buf_.resize(static_cast<size_t>(std::min<uint64_t>(std::max(n, ahead), limit_ - pos)));
            at_ = pos;
            readAt(fd_, at_, buf_.data(), buf_.size(), path_);
        }
        return buf_.data() + (pos - at_);
    }

private:
    int fd_;
    std::string path_;
    uint64_t limit_;
    std::vector<unsigned char> buf_;
    uint64_t at_ = 0;
};

// What the end records say, once they are found where they belong.
struct EndRecords {
    uint64_t endPos = 0;  // of the end record
    uint64_t recordsAt = 0;  // of the ZIP64 end record when there is one, else of the end record
    size_t tailAt = 0;  // of the end record in the tail
    bool zip64 = false;
    uint64_t count = 0, countHere = 0, cdSize = 0, cdOffset = 0;
};

// The name as readers show it, when that differs from its bytes; empty when it does not.
std::string nameAsRead(const EntryRecord& e);

// One central record at `h` (its fixed part) and `v` (name, extra field and comment) into `r`,
// its ZIP64 values applied.
void parseCentral(const unsigned char* h, const unsigned char* v, EntryRecord& r, uint32_t& disk,
                  const std::string& path);

// The length of the name, extra field and comment of the central record at `h`.
inline size_t varLength(const unsigned char* h) { return size_t {get16(h + 28)} + get16(h + 30) + get16(h + 32); }

}  // namespace reading

// Reads an archive in the order its parts vouch for one another: the end records, the central
// directory they point to, the local headers its records point to, then the names.
struct OldArchive::Reader {
    Reader(int f, const std::string& p, OldArchive& to) : fd(f), path(p), a(to) {}
    int fd;
    const std::string& path;
    OldArchive& a;
    uint64_t fileSize = 0;
    std::string tail;  // the end of the file, where the end record is searched
    reading::EndRecords end;

    const unsigned char* endRecord() const { return reinterpret_cast<const unsigned char*>(tail.data()) + end.tailAt; }
    void endRecords();
    void centralDirectory();
    void localHeaders();
    void duplicates();
};

}  // namespace pkzip
