#pragma once
// The central directory of an existing archive, and where each entry's bytes lie.
// Nothing in the file is trusted: an archive is only taken when its records hold together.
#include <cstdint>
#include <string>
#include <vector>

#include "format/ZipFormat.h"

namespace pkzip {

// The index of no entry: a new file has none to replace.
constexpr size_t kNoEntry = SIZE_MAX;

class OldArchive {
public:
    // Reads the archive open at `fd` (which stays owned by the caller) and checks every
    // record and local header. Throws ZipError(kNotAZip) naming what is wrong.
    static OldArchive read(int fd, const std::string& path);

    // The byte range [begin, end) of entry i as it stands: local header, data and
    // any data descriptor, up to the next entry.
    std::pair<uint64_t, uint64_t> span(size_t i) const { return {entries[i].offset, spanEnd_[i]}; }
    // Bytes before the first entry (a self-extractor's stub, say); offsets already count them.
    uint64_t prefixSize() const { return prefix_; }
    // Entries of one name: the first of them, and the next one after entry i (SIZE_MAX: none).
    size_t firstOfName(size_t i) const { return firstOfName_[i]; }
    size_t nextOfName(size_t i) const { return nextOfName_[i]; }

    // The name of entry i as readers show it: without the UTF-8 flag, the UTF-8 name of
    // its Unicode Path field, else its bytes in code page 437 unless they are valid UTF-8.
    const std::string& shownName(size_t i) const
    {
        return i < shownName_.size() && !shownName_[i].empty() ? shownName_[i] : entries[i].name;
    }
    // Where the data of entry i starts, after its local header.
    uint64_t dataAt(size_t i) const { return dataAt_[i]; }

    int fd() const { return fd_; }
    // Where the end records begin (the ZIP64 ones, when there are any), and the bytes from there
    // to the end of the file as read (at most the last 256 KiB of them).
    uint64_t endRecordsAt() const { return endRecordsAt_; }
    const std::string& endRecords() const { return endRecords_; }
    const std::string& comment() const { return comment_; }

    std::vector<EntryRecord> entries;

private:
    struct Reader;
    int fd_ = -1;
    std::string comment_;
    uint64_t endRecordsAt_ = 0;
    std::string endRecords_;
    uint64_t prefix_ = 0;
    std::vector<uint64_t> spanEnd_, dataAt_;
    std::vector<std::string> shownName_;  // empty, or an entry's name as shown where it differs
    std::vector<size_t> firstOfName_, nextOfName_;
};

}  // namespace pkzip
