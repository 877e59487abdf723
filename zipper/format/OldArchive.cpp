/*
 * Loads the central directory of an existing archive into compact entries, and later fetches
 * single full records from the file again. read() runs the steps of one Reader in a fixed order:
 * centralDirectory() works from the offsets in `end`, and duplicates() groups the names that
 * centralDirectory() stored. A failed check throws, so a caller gets a whole OldArchive or none.
 * centralRecordOf() walks the directory from a remembered cursor and compares the record it finds
 * with the entry in memory, to notice a file changed since.
 */
#include "format/OldArchive.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "base/Errors.h"
#include "format/ArchiveReader.h"
#include "posix/FullIo.h"

namespace pkzip {

namespace reading {

void readAt(int fd, uint64_t off, void* buf, size_t n, const std::string& path)
{
    const ssize_t r = quarno::posix::preadFull(fd, buf, n, off);
    if (r < 0)
        throw ZipError(kError, path, "cannot read archive: " + errnoText(errno));
    // Negative results must be gone by now: cast to size_t, -1 would be a huge count and pass as a
    // full read.
    if (static_cast<size_t>(r) < n)
        throw ZipError(kNotAZip, path, "not a ZIP archive (shorter than when it was opened), left untouched");
}

[[noreturn]] void damaged(const std::string& path, const std::string& what, const std::string& detail)
{
    throw ZipError(kNotAZip, path, "not a ZIP archive or damaged (" + what + "): " + detail + ", left untouched");
}

}  // namespace reading

using namespace reading;

bool sameSizeAndTime(const StoredEntry& e, uint64_t size, int64_t mtime)
{
    if ((e.flags & 1) || e.size != size)
        return false;  // encrypted entries never match
    // Compared in whole seconds; a file time outside 32 bits cannot equal the stored one.
    if (e.hasUnixMtime)
        return e.unixMtime == mtime;
    // DOS times are local and step by two seconds: files of 12:00:00 and 12:00:01 both match an
    // entry of 12:00:00, and a change of time zone can end the match.
    return e.dosTime == dosDateTime(static_cast<time_t>(mtime));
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
        // The CRC runs on from record to record, first the 46 fixed bytes, then the rest, so it
        // ends as one CRC-32 over the directory's raw bytes. That covers fields StoredEntry does
        // not keep.
        a.binding_.cdCrc = libdeflate_crc32(a.binding_.cdCrc, fixed, kCentralHeaderSize);
        a.binding_.cdCrc = libdeflate_crc32(a.binding_.cdCrc, v, varLen);
        pos += kCentralHeaderSize + varLen;
        if (disk != 0)
            damaged(path, entryText(r), "it lies on another disk of the archive");
        // The first test guards the unsigned subtraction, which would wrap to a huge number and
        // pass. With the directory at 1000, the last offset taken is 970, leaving room for the 30
        // fixed bytes of a local header.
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
        // `r` is overwritten by the next record, so the entry must point at the copy in names_,
        // not at r.name.
        const std::string_view name = a.names_.add(r.name);
        e.nameData = name.data();
        e.nameLen = static_cast<uint16_t>(name.size());
        int64_t mtime = 0;
        e.hasUnixMtime = findUnixMtime(r.extra, mtime);
        e.unixMtime = static_cast<int32_t>(mtime);
        // Kept only for names that differ; shownName() falls back on the stored name for an index
        // not in the map.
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
        // Both counts must match, and the message gives the wrong one: with 5 records, a count of
        // 5 and a countHere of 4, it speaks of 4 entries.
        if (end.count != n || end.countHere != n)
            damaged(path, "ZIP64 end record", "it counts " + countText(end.count == n ? end.countHere : end.count));
        // Beside a ZIP64 record the 16-bit counts may hold the true number or 0xFFFF. For 70000
        // entries 65535 is accepted, but the truncated 4464 is not.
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

// Names that stand more than once, so that replacing one replaces them all. Found by sorting
// hashes, which costs a fraction of the memory a table of a million names would.
void OldArchive::Reader::duplicates()
{
    const size_t n = a.entries_.size();
    // Pairs sort by hash, then by index, so the earliest entry of a name comes first in its run.
    // Names a, b, a, a at 0 to 3 give firstOfName_ {2:0, 3:0} and nextOfName_ {0:2, 2:3}; entry 0
    // itself is not in firstOfName_.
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
            // Already linked behind an earlier entry; starting a chain here would overwrite its
            // first.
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

// Defaulted here and not in the header, which only declares Window: destroying or moving the
// unique_ptr to it needs the whole type.
OldArchive::OldArchive() = default;
OldArchive::~OldArchive() = default;
OldArchive::OldArchive(OldArchive&&) noexcept = default;
OldArchive& OldArchive::operator=(OldArchive&&) noexcept = default;

void OldArchive::centralRecordOf(size_t i, EntryRecord& r) const
{
    // The cursor only moves forward, so an earlier index starts over; the second test catches a
    // cursor never yet placed. From a cursor at 5, entry 7 skips two records, while entry 3 goes
    // back to 0 and skips three. This const method changes the cursor, so calls on one archive
    // must not overlap.
    if (i < cursorIndex_ || cursorAt_ < cdOffset_) {
        cursorIndex_ = 0;
        cursorAt_ = cdOffset_;
    }
    if (!cursorWindow_)
        cursorWindow_ = std::make_unique<Window>(fd_, path_, cdOffset_ + cdSize_);
    // The directory a block at a time, from where the last record asked for was.
    const auto bytes = [&](uint64_t at, size_t n) { return cursorWindow_->get(at, n, 1u << 20); };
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
            // read() has parsed this record before, so a failure now means other bytes, not a bad
            // archive.
            throw changed();
        }
        const StoredEntry& e = entries_[i];
        if (r.name != e.name() || r.offset != e.offset || r.crc != e.crc || r.size != e.size
            || r.compressedSize != e.compressedSize)
            throw changed();
        // The cursor stays on record i: asking for it again skips nothing, and i + 1 skips one.
        return;
    }
}

}  // namespace pkzip
