#include "format/OldArchive.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/Errors.h"
#include "posix/FullIo.h"

namespace pkzip {

namespace {

constexpr size_t kEndSize = 22, kLocatorSize = 20, kZip64EndSize = 56;

void readAt(int fd, uint64_t off, void* buf, size_t n, const std::string& path)
{
    const ssize_t r = quarno::posix::preadFull(fd, buf, n, off);
    if (r < 0)
        throw ZipError(kError, path, "cannot read archive: " + errnoText(errno));
    if (static_cast<size_t>(r) < n)
        throw ZipError(kNotAZip, path, "not a ZIP archive (shorter than when it was opened), left untouched");
}

[[noreturn]] void damaged(const std::string& path, const std::string& what, const std::string& detail)
{
    throw ZipError(kNotAZip, path, "not a ZIP archive or damaged (" + what + "): " + detail + ", left untouched");
}

std::string entryText(const EntryRecord& e) { return "entry \"" + e.name + "\""; }

// a + b, or nullopt when it does not fit 64 bits.
std::optional<uint64_t> add(uint64_t a, uint64_t b)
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
    Window(int fd, const std::string& path, uint64_t limit) : fd_(fd), path_(path), limit_(limit) {}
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
    const std::string& path_;
    uint64_t limit_;
    std::vector<unsigned char> buf_;
    uint64_t at_ = 0;
};

// Takes the 0xFFFFFFFF fields of `e` (and a 0xFFFF disk) from its ZIP64 field and drops that field.
void applyZip64(EntryRecord& e, uint32_t& disk, const std::string& path)
{
    std::string kept;
    const auto* p = reinterpret_cast<const unsigned char*>(e.extra.data());
    size_t i = 0;
    bool needSize = e.size == kMax32, needComp = e.compressedSize == kMax32, needOff = e.offset == kMax32,
         needDisk = disk == kMax16;
    while (i + 4 <= e.extra.size()) {
        const uint16_t id = get16(p + i), len = get16(p + i + 2);
        if (i + 4 + len > e.extra.size())
            break;  // a torn field: keep the rest as it stands
        if (id == kZip64ExtraId) {
            size_t k = i + 4;
            const size_t end = k + len;
            auto take = [&](bool need, uint64_t& v, size_t width) {
                if (!need)
                    return;
                if (k + width > end)
                    damaged(path, entryText(e), "its ZIP64 field is too short");
                v = width == 8 ? get64(p + k) : get32(p + k);
                k += width;
            };
            uint64_t d = disk;
            take(needSize, e.size, 8);
            take(needComp, e.compressedSize, 8);
            take(needOff, e.offset, 8);
            take(needDisk, d, 4);
            disk = static_cast<uint32_t>(d);
            needSize = needComp = needOff = needDisk = false;
        } else {
            kept.append(e.extra, i, 4u + len);
        }
        i += 4u + len;
    }
    if (i < e.extra.size())
        kept.append(e.extra, i, std::string::npos);
    if (needSize || needComp || needOff || needDisk)
        damaged(path, entryText(e), "its ZIP64 field is missing");
    e.extra = std::move(kept);
}

// What the end records say, once they are found where they belong.
struct EndRecords {
    uint64_t endPos = 0;  // of the end record
    uint64_t recordsAt = 0;  // of the ZIP64 end record when there is one, else of the end record
    size_t tailAt = 0;  // of the end record in the tail
    bool zip64 = false;
    uint64_t count = 0, countHere = 0, cdSize = 0, cdOffset = 0;
};

// Whether the end record at `endPos` is the one that directly follows the central directory
// (and its ZIP64 records). `why` says what does not fit when it is not.
bool endRecordsFit(int fd, const std::string& path, uint64_t fileSize, uint64_t endPos, const unsigned char* e,
                   EndRecords& r, std::string& why)
{
    const uint64_t commentEnd = endPos + kEndSize + get16(e + 20);
    if (commentEnd > fileSize) {
        why = "its comment runs " + std::to_string(commentEnd - fileSize) + " bytes past the end of the file";
        return false;
    }
    if (commentEnd < fileSize) {
        why = std::to_string(fileSize - commentEnd) + " bytes follow the end record";
        return false;
    }
    r.endPos = r.recordsAt = endPos;
    r.countHere = get16(e + 8);
    r.count = get16(e + 10);
    r.cdSize = get32(e + 12);
    r.cdOffset = get32(e + 16);
    uint64_t cdEnd = endPos;
    unsigned char loc[kLocatorSize];
    if (endPos >= kLocatorSize) {
        readAt(fd, endPos - kLocatorSize, loc, kLocatorSize, path);
        r.zip64 = get32(loc) == kZip64LocatorSig;
    }
    // With ZIP64 records the short fields may hold their "see the ZIP64 record" value.
    const auto firstDisk = [&](uint16_t d) { return d == 0 || (r.zip64 && d == kMax16); };
    if (!firstDisk(get16(e + 4)) || !firstDisk(get16(e + 6))) {
        why = "the archive spans several disks";
        return false;
    }
    if (r.zip64) {
        if (get32(loc + 4) != 0 || get32(loc + 16) > 1) {
            why = "the archive spans several disks";
            return false;
        }
        const uint64_t z64At = get64(loc + 8), locAt = endPos - kLocatorSize;
        if (locAt < kZip64EndSize || z64At > locAt - kZip64EndSize) {
            why = "the ZIP64 locator points to " + std::to_string(z64At) + ", outside the archive";
            return false;
        }
        unsigned char z[kZip64EndSize];
        readAt(fd, z64At, z, sizeof z, path);
        if (get32(z) != kZip64EndSig) {
            why = "no ZIP64 end record where the locator points";
            return false;
        }
        const uint64_t recSize = get64(z + 4);
        if (recSize < kZip64EndSize - 12 || recSize != locAt - z64At - 12) {
            why = "the ZIP64 end record does not end at its locator";
            return false;
        }
        if (get32(z + 16) != 0 || get32(z + 20) != 0) {
            why = "the archive spans several disks";
            return false;
        }
        r.countHere = get64(z + 24);
        r.count = get64(z + 32);
        r.cdSize = get64(z + 40);
        r.cdOffset = get64(z + 48);
        cdEnd = r.recordsAt = z64At;
    }
    if (r.cdSize > cdEnd || r.cdOffset != cdEnd - r.cdSize) {
        why = "the central directory does not end where the end record stands";
        return false;
    }
    return true;
}

// The upper half of code page 437, which readers take names without the UTF-8 flag to be in.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The name as readers show it, when that differs from its bytes: a name without the
// UTF-8 flag that is not valid UTF-8 is in code page 437, unless an Info-ZIP Unicode
// Path field for exactly these bytes (its CRC says so) gives it in UTF-8.
std::string nameAsRead(const EntryRecord& e)
{
    if (e.flags & kFlagUtf8)
        return {};
    const auto* x = reinterpret_cast<const unsigned char*>(e.extra.data());
    for (size_t i = 0; i + 4 <= e.extra.size();) {
        const size_t id = get16(x + i), len = get16(x + i + 2);
        if (i + 4 + len > e.extra.size())
            break;
        if (id == 0x7075 && len >= 5 && x[i + 4] == 1
            && get32(x + i + 5) == libdeflate_crc32(0, e.name.data(), e.name.size())) {
            std::string utf8(reinterpret_cast<const char*>(x + i + 9), len - 5);
            return utf8 == e.name || !isValidUtf8(utf8) ? std::string() : utf8;
        }
        i += 4 + len;
    }
    // ASCII reads alike in both; so does UTF-8, which many zippers write without the flag
    // and readers recognise (a CP437 name is hardly ever valid UTF-8 by chance).
    if (isValidUtf8(e.name))
        return {};
    std::string out;
    for (const char c : e.name) {
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(out, b < 0x80 ? b : kCp437High[b - 0x80]);
    }
    return out;
}

// One central record at `h` (its fixed part) and `v` (name, extra field and comment) into `r`,
// its ZIP64 values applied.
void parseCentral(const unsigned char* h, const unsigned char* v, EntryRecord& r, uint32_t& disk,
                  const std::string& path)
{
    r.madeBy = get16(h + 4);
    r.versionNeeded = get16(h + 6);
    r.flags = get16(h + 8);
    r.method = get16(h + 10);
    r.dosTime = get16(h + 12) | (static_cast<uint32_t>(get16(h + 14)) << 16);
    r.crc = get32(h + 16);
    r.compressedSize = get32(h + 20);
    r.size = get32(h + 24);
    const size_t nameLen = get16(h + 28), extraLen = get16(h + 30), commentLen = get16(h + 32);
    disk = get16(h + 34);
    r.internalAttr = get16(h + 36);
    r.externalAttr = get32(h + 38);
    r.offset = get32(h + 42);
    r.name.assign(reinterpret_cast<const char*>(v), nameLen);
    r.extra.assign(reinterpret_cast<const char*>(v) + nameLen, extraLen);
    r.comment.assign(reinterpret_cast<const char*>(v) + nameLen + extraLen, commentLen);
    // Strict readers refuse such an entry, and it would be copied on into the new archive.
    if (const std::string fault = extraFieldFault(r.extra); !fault.empty())
        damaged(path, entryText(r), "its extra field in the central directory is malformed: " + fault);
    applyZip64(r, disk, path);
}

size_t varLength(const unsigned char* h) { return size_t {get16(h + 28)} + get16(h + 30) + get16(h + 32); }

}  // namespace

bool sameSizeAndTime(const StoredEntry& e, uint64_t size, int64_t mtime)
{
    if ((e.flags & 1) || e.size != size)
        return false;  // encrypted entries never match
    if (e.hasUnixMtime)
        return e.unixMtime == mtime;
    return e.dosTime == dosDateTime(static_cast<time_t>(mtime));
}

// Reads an archive in the order its parts vouch for one another: the end records, the central
// directory they point to, the local headers its records point to, then the names.
struct OldArchive::Reader {
    Reader(int f, const std::string& p, OldArchive& to) : fd(f), path(p), a(to) {}
    int fd;
    const std::string& path;
    OldArchive& a;
    uint64_t fileSize = 0;
    std::string tail;  // the end of the file, where the end record is searched
    EndRecords end;

    const unsigned char* endRecord() const { return reinterpret_cast<const unsigned char*>(tail.data()) + end.tailAt; }
    void endRecords();
    void centralDirectory();
    void localHeaders();
    void duplicates();
};

void OldArchive::Reader::endRecords()
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw ZipError(kError, path, "cannot read archive: " + errnoText(errno));
    fileSize = static_cast<uint64_t>(st.st_size);
    if (fileSize < kEndSize)
        damaged(path, "end record", "the file is too short");

    // The end record is searched backwards over the longest comment. Of those that fit, the first
    // is taken: a later one stands in its comment.
    const size_t tailLen = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + kMax16));
    tail.assign(tailLen, '\0');
    readAt(fd, fileSize - tailLen, tail.data(), tailLen, path);
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    std::optional<EndRecords> found;
    std::string why;
    size_t lastSig = SIZE_MAX;
    for (size_t i = tailLen - kEndSize + 1; i-- > 0;) {
        if (get32(t + i) != kEndSig)
            continue;
        if (lastSig == SIZE_MAX)
            lastSig = i;
        EndRecords r;
        std::string reason;
        if (endRecordsFit(fd, path, fileSize, fileSize - tailLen + i, t + i, r, reason)) {
            r.tailAt = i;
            found = r;
        } else if (why.empty()) {
            why = reason;
        }
    }
    if (!found)
        damaged(path, "end record", why.empty() ? "there is none" : why);
    end = *found;
    // Readers that take the last signature would see another archive than we do.
    if (end.tailAt != lastSig)
        damaged(path, "end record", "its comment holds another end record");
    a.comment_.assign(tail, end.tailAt + kEndSize, get16(endRecord() + 20));
    a.endRecordsAt_ = std::max(end.recordsAt, fileSize - std::min<uint64_t>(fileSize, 256 * 1024));
    a.endRecords_.resize(static_cast<size_t>(fileSize - a.endRecordsAt_));
    readAt(fd, a.endRecordsAt_, a.endRecords_.data(), a.endRecords_.size(), path);
    a.cdOffset_ = end.cdOffset;
    a.cdSize_ = end.cdSize;
}

// The central directory, read in blocks; every record it holds is counted.
void OldArchive::Reader::centralDirectory()
{
    Window cd(fd, path, end.cdOffset + end.cdSize);
    uint64_t pos = end.cdOffset;
    constexpr size_t kBlock = 1u << 20;
    EntryRecord r;  // one, reused: its texts keep their room from record to record
    while (pos < end.cdOffset + end.cdSize) {
        const auto where = [&] { return "central directory record " + std::to_string(a.entries_.size() + 1); };
        const unsigned char* h = cd.get(pos, kCentralHeaderSize, kBlock);
        if (!h || get32(h) != kCentralSig)
            damaged(path, where(), "no record signature");
        unsigned char fixed[kCentralHeaderSize];  // the next read may move the window
        std::copy(h, h + kCentralHeaderSize, fixed);
        const size_t varLen = varLength(fixed);
        const unsigned char* v = cd.get(pos + kCentralHeaderSize, varLen, kBlock);
        if (!v)
            damaged(path, where(), "it runs past the central directory");
        uint32_t disk = 0;
        parseCentral(fixed, v, r, disk, path);
        a.binding_.cdCrc = libdeflate_crc32(a.binding_.cdCrc, fixed, kCentralHeaderSize);
        a.binding_.cdCrc = libdeflate_crc32(a.binding_.cdCrc, v, varLen);
        pos += kCentralHeaderSize + varLen;
        if (disk != 0)
            damaged(path, entryText(r), "it lies on another disk of the archive");
        if (r.offset > end.cdOffset || end.cdOffset - r.offset < kLocalHeaderSize)
            damaged(path, entryText(r), "its local header lies past the central directory");
        StoredEntry& e = a.entries_.emplace_back();
        e.offset = r.offset;
        e.compressedSize = r.compressedSize;
        e.size = r.size;
        e.crc = r.crc;
        e.dosTime = r.dosTime;
        e.flags = r.flags;
        e.method = r.method;
        const std::string_view name = a.names_.add(r.name);
        e.nameData = name.data();
        e.nameLen = static_cast<uint16_t>(name.size());
        int64_t mtime = 0;
        e.hasUnixMtime = findUnixMtime(r.extra, mtime);
        e.unixMtime = static_cast<int32_t>(mtime);
        if (std::string shown = nameAsRead(r); !shown.empty())
            a.shownName_.emplace(a.entries_.size() - 1, std::move(shown));
    }
    const uint64_t n = a.entries_.size();
    a.binding_.fileSize = fileSize;
    a.binding_.cdOffset = end.cdOffset;
    a.binding_.cdSize = end.cdSize;
    a.binding_.entries = n;
    const auto countText = [&](uint64_t c) {
        return std::to_string(c) + (c == 1 ? " entry" : " entries") + ", the central directory holds "
            + std::to_string(n);
    };
    const unsigned char* e = endRecord();
    if (end.zip64) {
        if (end.count != n || end.countHere != n)
            damaged(path, "ZIP64 end record", "it counts " + countText(end.count == n ? end.countHere : end.count));
        for (const uint64_t c : {get16(e + 8), get16(e + 10)})
            if (c != n && c != kMax16)
                damaged(path, "end record", "it counts " + countText(c));
        const uint64_t size32 = get32(e + 12), offset32 = get32(e + 16);
        if ((size32 != end.cdSize && size32 != kMax32) || (offset32 != end.cdOffset && offset32 != kMax32))
            damaged(path, "end record", "it disagrees with the ZIP64 end record");
    } else if (end.count != n || end.countHere != n) {
        damaged(path, "end record", "it counts " + countText(end.count == n ? end.countHere : end.count));
    }
}

// Local headers in the order they stand: each matches its record, and no entry reaches into the next.
void OldArchive::Reader::localHeaders()
{
    auto& entries = a.entries_;
    const auto before = [&](size_t x, size_t y) { return entries[x].offset < entries[y].offset; };
    // Archives this zipper writes list their entries in the order they stand; others may not.
    bool inOrder = true;
    for (size_t i = 1; i < entries.size() && inOrder; ++i)
        inOrder = entries[i - 1].offset < entries[i].offset;
    std::vector<size_t> order;
    if (!inOrder) {
        order.resize(entries.size());
        std::iota(order.begin(), order.end(), size_t {0});
        std::stable_sort(order.begin(), order.end(), before);
        a.spanEnd_.assign(entries.size(), 0);
    }
    const auto at = [&](size_t k) { return inOrder ? k : order[k]; };
    a.prefix_ = entries.empty() ? end.cdOffset : entries[at(0)].offset;
    Window local(fd, path, end.cdOffset);
    for (size_t k = 0; k < entries.size(); ++k) {
        StoredEntry& r = entries[at(k)];
        const auto text = [&] { return "entry \"" + std::string(r.name()) + "\""; };
        const uint64_t next = k + 1 < entries.size() ? entries[at(k + 1)].offset : end.cdOffset;
        if (next == r.offset)
            damaged(path, text(),
                    "it shares its local header with entry \"" + std::string(entries[at(k + 1)].name()) + "\"");
        // Headers of small entries lie close together: one read takes many of them.
        const size_t ahead = next - r.offset <= 65536 ? 256 * 1024 : kLocalHeaderSize + 1024;
        const unsigned char* got = local.get(r.offset, kLocalHeaderSize, ahead);
        unsigned char h[kLocalHeaderSize];  // the next read may move the window
        if (got)
            std::copy(got, got + kLocalHeaderSize, h);
        if (!got || get32(h) != kLocalSig)
            damaged(path, text(), "no local header where the central directory points");
        const size_t nameLen = get16(h + 26), extraLen = get16(h + 28);
        const unsigned char* v = local.get(r.offset + kLocalHeaderSize, nameLen + extraLen, ahead);
        if (!v)
            damaged(path, text(), "its local header runs into the central directory");
        if (std::string_view(reinterpret_cast<const char*>(v), nameLen) != r.name())
            damaged(path, text(), "its local header holds another name");
        if (const std::string fault
            = extraFieldFault(std::string_view(reinterpret_cast<const char*>(v) + nameLen, extraLen));
            !fault.empty())
            damaged(path, text(), "its extra field in the local header is malformed: " + fault);
        const uint16_t flags = get16(h + 6);
        if ((flags & 0x9) != (r.flags & 0x9) || get16(h + 8) != r.method)
            damaged(path, text(), "its local header differs from its central record");
        const bool descriptor = r.flags & 0x8;
        if (!descriptor) {
            uint64_t comp = get32(h + 18), size = get32(h + 22);
            const bool needSize = size == kMax32, needComp = comp == kMax32;
            if (needSize || needComp) {
                const unsigned char* x = v + nameLen;
                for (size_t i = 0; i + 4 <= extraLen;) {
                    const size_t id = get16(x + i), len = get16(x + i + 2);
                    if (i + 4 + len > extraLen)
                        break;
                    if (id == kZip64ExtraId) {
                        size_t f = i + 4;
                        if (needSize && f + 8 <= i + 4 + len)
                            size = get64(x + f), f += 8;
                        if (needComp && f + 8 <= i + 4 + len)
                            comp = get64(x + f);
                        break;
                    }
                    i += 4 + len;
                }
            }
            if (get32(h + 14) != r.crc || size != r.size || comp != r.compressedSize)
                damaged(path, text(), "its local header differs from its central record in CRC or size");
        }
        // A data descriptor holds at least a CRC and two 4-byte sizes.
        const auto dataEnd = add(r.offset + kLocalHeaderSize + nameLen + extraLen, r.compressedSize);
        const auto entryEnd = dataEnd ? add(*dataEnd, descriptor ? 12 : 0) : std::nullopt;
        if (!entryEnd || *entryEnd > next) {
            if (k + 1 < entries.size())
                damaged(path, text(), "its data reaches into entry \"" + std::string(entries[at(k + 1)].name()) + "\"");
            damaged(path, text(), "its data reaches into the central directory");
        }
        if (!inOrder)
            a.spanEnd_[at(k)] = next;
        r.localSize = static_cast<uint32_t>(kLocalHeaderSize + nameLen + extraLen);
    }
}

// Names that stand more than once, so that replacing one replaces them all. Found by sorting
// hashes, which costs a fraction of the memory a table of a million names would.
void OldArchive::Reader::duplicates()
{
    const size_t n = a.entries_.size();
    std::vector<std::pair<uint64_t, size_t>> byHash(n);
    const std::hash<std::string_view> hash;
    for (size_t i = 0; i < n; ++i)
        byHash[i] = {hash(a.shownName(i)), i};
    std::sort(byHash.begin(), byHash.end());
    for (size_t k = 0; k < n;) {
        size_t runEnd = k + 1;
        while (runEnd < n && byHash[runEnd].first == byHash[k].first)
            ++runEnd;
        // A run of equal hashes, in index order; names that differ within it are not duplicates.
        for (size_t x = k; x < runEnd; ++x) {
            const size_t i = byHash[x].second;
            if (a.firstOfName_.count(i))
                continue;
            size_t last = i;
            for (size_t y = x + 1; y < runEnd; ++y) {
                const size_t j = byHash[y].second;
                if (!a.firstOfName_.count(j) && a.shownName(j) == a.shownName(i)) {
                    a.firstOfName_[j] = i;
                    a.nextOfName_[last] = j;
                    last = j;
                }
            }
        }
        k = runEnd;
    }
}

OldArchive OldArchive::read(int fd, const std::string& path)
{
    OldArchive a;
    a.fd_ = fd;
    a.path_ = path;
    Reader r(fd, path, a);
    r.endRecords();
    r.centralDirectory();
    r.localHeaders();
    r.duplicates();
    return a;
}

void OldArchive::centralRecordOf(size_t i, EntryRecord& r) const
{
    if (i < cursorIndex_ || cursorAt_ < cdOffset_) {
        cursorIndex_ = 0;
        cursorAt_ = cdOffset_;
    }
    const uint64_t cdEnd = cdOffset_ + cdSize_;
    // [at, at + n) of the directory, read a block at a time.
    const auto bytes = [&](uint64_t at, size_t n) -> const unsigned char* {
        if (at < cdOffset_ || n > cdEnd - at)
            return nullptr;
        if (at < cursorBufAt_ || at + n > cursorBufAt_ + cursorBuf_.size()) {
            cursorBuf_.resize(static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(n, 1u << 20), cdEnd - at)));
            cursorBufAt_ = at;
            readAt(fd_, at, cursorBuf_.data(), cursorBuf_.size(), path_);
        }
        return cursorBuf_.data() + (at - cursorBufAt_);
    };
    const auto changed
        = [&] { return ZipError(kError, path_, "the archive changed while it was being updated, left as it was"); };
    for (;;) {
        const unsigned char* h = bytes(cursorAt_, kCentralHeaderSize);
        if (!h || get32(h) != kCentralSig)
            throw changed();
        unsigned char fixed[kCentralHeaderSize];
        std::copy(h, h + kCentralHeaderSize, fixed);
        const size_t varLen = varLength(fixed);
        if (cursorIndex_ < i) {
            cursorAt_ += kCentralHeaderSize + varLen;
            ++cursorIndex_;
            continue;
        }
        const unsigned char* v = bytes(cursorAt_ + kCentralHeaderSize, varLen);
        if (!v)
            throw changed();
        uint32_t disk = 0;
        try {
            parseCentral(fixed, v, r, disk, path_);
        } catch (const ZipError&) {
            throw changed();
        }
        const StoredEntry& e = entries_[i];
        if (r.name != e.name() || r.offset != e.offset || r.crc != e.crc || r.size != e.size
            || r.compressedSize != e.compressedSize)
            throw changed();
        return;
    }
}

}  // namespace pkzip
