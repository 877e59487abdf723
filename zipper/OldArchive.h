#pragma once
// The central directory of an existing archive, and where each entry's bytes lie.
#include <string>
#include <vector>

#include "ZipFormat.h"

namespace pkzip {

class OldArchive {
 public:
  // Reads the archive open at `fd` (which stays owned by the caller).
  // Throws ZipError(kNotAZip) when it is not a ZIP archive or its directory is damaged.
  static OldArchive read(int fd, const std::string& path);

  // The byte range [begin, end) of entry i as it stands: local header, data and
  // any data descriptor, up to the next entry.
  std::pair<uint64_t, uint64_t> span(size_t i) const { return {entries[i].offset, spanEnd_[i]}; }
  // Throws ZipError(kNotAZip) when the local header of entry i is damaged.
  // Entries checked in the order they stand are read in blocks, not one by one.
  void checkLocalHeader(size_t i) const;

  int fd() const { return fd_; }
  const std::string& comment() const { return comment_; }

  std::vector<EntryRecord> entries;

 private:
  int fd_ = -1;
  std::string path_;
  std::string comment_;
  uint64_t size_ = 0;  // of the file when it was read
  std::vector<uint64_t> spanEnd_;
  mutable std::vector<unsigned char> block_;  // bytes of the archive from blockAt_ on
  mutable uint64_t blockAt_ = 0;
};

}  // namespace pkzip
