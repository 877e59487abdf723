#pragma once
// The central directory of an existing archive, and where each entry's bytes lie.
// Nothing in the file is trusted: an archive is only taken when its records hold together.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/TextArena.h"
#include "format/ZipFormat.h"

namespace pkzip {

// The index of no entry: a new file has none to replace.
constexpr size_t kNoEntry = SIZE_MAX;

// What is kept in memory of an entry of an existing archive: enough to match it to a file,
// check it and copy it (a million entries cost about a hundred bytes each). Its central
// record is read again from the file when it is written on.
struct StoredEntry {
    uint64_t offset = 0;  // of its local header
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    FileState state;  // when hasState
    const char* nameData = nullptr;
    uint32_t crc = 0;
    uint32_t dosTime = 0;  // date << 16 | time
    uint32_t localSize = 0;  // its local header: the data starts at offset + localSize
    int32_t unixMtime = 0;  // of its extended timestamp field, when hasUnixMtime
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t nameLen = 0;
    bool hasUnixMtime = false;
    bool hasState = false;

    std::string_view name() const { return {nameData, nameLen}; }
};

// The archive a remembered state belongs to: its size and its central directory, exactly.
struct ArchiveBinding {
    uint64_t fileSize = 0, cdOffset = 0, cdSize = 0, entries = 0;
    uint32_t cdCrc = 0;  // CRC-32 of the central directory's bytes
    bool operator==(const ArchiveBinding&) const = default;
};

namespace reading {
class Window;
}

class OldArchive {
public:
    OldArchive();
    ~OldArchive();
    OldArchive(OldArchive&&) noexcept;
    OldArchive& operator=(OldArchive&&) noexcept;

    // Reads the archive open at `fd` (which stays owned by the caller) and checks every
    // record and local header. Throws ZipError(kNotAZip) naming what is wrong.
    static OldArchive read(int fd, const std::string& path);

    size_t size() const { return entries_.size(); }
    const StoredEntry& entry(size_t i) const { return entries_[i]; }
    // What the file behind entry i looked like when it was zipped, as remembered elsewhere.
    void setState(size_t i, const FileState& s)
    {
        entries_[i].state = s;
        entries_[i].hasState = true;
    }
    const ArchiveBinding& binding() const { return binding_; }
    // The byte range [begin, end) of entry i as it stands: local header, data and
    // any data descriptor, up to the next entry.
    std::pair<uint64_t, uint64_t> span(size_t i) const
    {
        return {entries_[i].offset, spanEnd_.empty() ? nextOffset(i) : spanEnd_[i]};
    }
    // Bytes before the first entry (a self-extractor's stub, say); offsets already count them.
    uint64_t prefixSize() const { return prefix_; }
    // Entries of one name: the first of them, and the next one after entry i (SIZE_MAX: none).
    size_t firstOfName(size_t i) const
    {
        const auto it = firstOfName_.find(i);
        return it == firstOfName_.end() ? i : it->second;
    }
    size_t nextOfName(size_t i) const
    {
        const auto it = nextOfName_.find(i);
        return it == nextOfName_.end() ? kNoEntry : it->second;
    }

    // The name of entry i as readers show it: without the UTF-8 flag, the UTF-8 name of
    // its Unicode Path field, else its bytes in code page 437 unless they are valid UTF-8.
    std::string_view shownName(size_t i) const
    {
        const auto it = shownName_.find(i);
        return it == shownName_.end() ? entries_[i].name() : std::string_view(it->second);
    }
    // Where the data of entry i starts, after its local header.
    uint64_t dataAt(size_t i) const { return entries_[i].offset + entries_[i].localSize; }

    // Entry i's central record as the file holds it (its ZIP64 values applied and that field
    // dropped), read again from the file; reading them in index order reads the directory
    // once. Throws ZipError when the file no longer holds it.
    void centralRecordOf(size_t i, EntryRecord& into) const;

    int fd() const { return fd_; }
    // Where the end records begin (the ZIP64 ones, when there are any), and the bytes from there
    // to the end of the file as read (at most the last 256 KiB of them).
    uint64_t endRecordsAt() const { return endRecordsAt_; }
    const std::string& endRecords() const { return endRecords_; }
    const std::string& comment() const { return comment_; }

private:
    struct Reader;
    uint64_t nextOffset(size_t i) const { return i + 1 < entries_.size() ? entries_[i + 1].offset : cdOffset_; }

    int fd_ = -1;
    std::string path_;
    std::vector<StoredEntry> entries_;
    TextArena names_;
    std::string comment_;
    uint64_t cdOffset_ = 0, cdSize_ = 0;
    ArchiveBinding binding_;
    uint64_t endRecordsAt_ = 0;
    std::string endRecords_;
    uint64_t prefix_ = 0;
    std::vector<uint64_t> spanEnd_;  // only when the entries do not stand in the order of their records
    std::unordered_map<size_t, std::string> shownName_;  // where an entry's name as shown differs
    std::unordered_map<size_t, size_t> firstOfName_, nextOfName_;  // names that stand more than once
    // Where centralRecordOf() reads on.
    mutable size_t cursorIndex_ = 0;
    mutable uint64_t cursorAt_ = 0;
    mutable std::unique_ptr<reading::Window> cursorWindow_;
};

// Size and modification time of a file equal those of its entry.
bool sameSizeAndTime(const StoredEntry& e, uint64_t size, int64_t mtime);

}  // namespace pkzip
