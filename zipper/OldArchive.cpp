/*
 * Reads the central directory of a ZIP archive and works out which byte range belongs to each
 * entry. read() starts at the back of the file: it finds the end record, follows the ZIP64 records
 * when a locator stands before it, then parses the directory into `entries` and derives the
 * matching `spanEnd_`. The two vectors run in parallel, so an index into one must hold for the
 * other. checkLocalHeader() is a separate, later step that compares an entry's local header with
 * that range. Structural faults found on the way end in a ZipError with kNotAZip, failing system
 * calls in one with kError.
 */
#include "OldArchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Errors.h"

namespace pkzip {

namespace {

// Loops because pread may deliver less than asked for, or be interrupted by a signal. Reaching the
// end of the file early counts as a truncated archive, not as a read error.
void readAt(int fd, uint64_t off, void* buf, size_t n, const std::string& path) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw ZipError(kError, path, "cannot read archive: " + errnoText(errno));
    if (r == 0) throw ZipError(kNotAZip, path, "not a ZIP archive (truncated), left untouched");
    p += r, off += static_cast<uint64_t>(r), n -= static_cast<size_t>(r);
  }
}

[[noreturn]] void damaged(const std::string& path, const std::string& what) {
  throw ZipError(kNotAZip, path, "not a ZIP archive or damaged (" + what + "), left untouched");
}

// Replaces the 0xFFFFFFFF fields of `e` from its ZIP64 field and drops that field.
void applyZip64(EntryRecord& e, const std::string& path) {
  std::string kept;
  const auto* p = reinterpret_cast<const unsigned char*>(e.extra.data());
  size_t i = 0;
  // A ZIP64 field holds 64-bit values just for those fields that are at the 32-bit maximum, in the
  // order size, compressed size, offset. With only the offset at the maximum, its value is thus
  // the first 8 bytes of the field.
  bool needSize = e.size == kMax32, needComp = e.compressedSize == kMax32, needOff = e.offset == kMax32;
  while (i + 4 <= e.extra.size()) {
    const uint16_t id = get16(p + i), len = get16(p + i + 2);
    if (i + 4 + len > e.extra.size()) break;  // a torn field: keep the rest as it stands
    if (id == kZip64ExtraId) {
      size_t k = i + 4;
      const size_t end = k + len;
      auto take = [&](bool need, uint64_t& v) {
        if (!need) return;
        if (k + 8 > end) damaged(path, "short ZIP64 field");
        v = get64(p + k);
        k += 8;
      };
      take(needSize, e.size);
      take(needComp, e.compressedSize);
      take(needOff, e.offset);
      // The needs are met now, so a second ZIP64 field is dropped without changing the values, and
      // the check after the loop passes.
      needSize = needComp = needOff = false;
    } else {
      kept.append(e.extra, i, 4u + len);
    }
    i += 4u + len;
  }
  if (i < e.extra.size()) kept.append(e.extra, i, std::string::npos);
  if (needSize || needComp || needOff) damaged(path, "missing ZIP64 field");
  e.extra = std::move(kept);
}

}  // namespace

OldArchive OldArchive::read(int fd, const std::string& path) {
  OldArchive a;
  a.fd_ = fd;
  a.path_ = path;
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw ZipError(kError, path, "cannot read archive: " + errnoText(errno));
  const auto fileSize = static_cast<uint64_t>(st.st_size);
  a.size_ = fileSize;
  if (fileSize < 22) damaged(path, "too short");
  const size_t tailLen = static_cast<size_t>(std::min<uint64_t>(fileSize, 22 + 65535 + 20));
  std::string tail(tailLen, '\0');
  readAt(fd, fileSize - tailLen, tail.data(), tailLen, path);
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  size_t endAt = SIZE_MAX;
  // Searches backwards from the last place where the 22 fixed bytes fit, so the record nearest the
  // end wins. With a 100-byte file the search starts at 78. The signature alone could also turn up
  // inside a comment, so the comment length must fit into what follows; extra bytes after the
  // comment are accepted.
  for (size_t i = tailLen - 22 + 1; i-- > 0;) {
    if (get32(t + i) == kEndSig && i + 22 + get16(t + i + 20) <= tailLen) {
      endAt = i;
      break;
    }
  }
  if (endAt == SIZE_MAX) damaged(path, "no end record");
  const unsigned char* e = t + endAt;
  const uint64_t endPos = fileSize - tailLen + endAt;
  uint64_t count = get16(e + 10), cdSize = get32(e + 12), cdOffset = get32(e + 16);
  if (get16(e + 4) != 0 || get16(e + 6) != 0 || get16(e + 8) != count) damaged(path, "spans several disks");
  a.comment_.assign(tail, endAt + 22, get16(e + 20));
  // The directory must end before whatever follows it: the end record here, or the ZIP64 end
  // record once one is found.
  uint64_t cdLimit = endPos;
  if (endPos >= 20) {
    unsigned char loc[20];
    readAt(fd, endPos - 20, loc, 20, path);
    if (get32(loc) == kZip64LocatorSig) {
      const uint64_t z64At = get64(loc + 8);
      unsigned char z[56];
      if (z64At + 56 > endPos - 20) damaged(path, "bad ZIP64 locator");
      readAt(fd, z64At, z, 56, path);
      if (get32(z) != kZip64EndSig) damaged(path, "bad ZIP64 end record");
      count = get64(z + 32);
      cdSize = get64(z + 40);
      cdOffset = get64(z + 48);
      cdLimit = z64At;
    }
  }
  // Compares by subtraction, because cdOffset + cdSize could overflow with 64-bit values from the
  // file.
  if (cdOffset > cdLimit || cdSize > cdLimit - cdOffset) damaged(path, "central directory out of bounds");
  // Bounds the count by what the directory has room for, before memory is reserved for that many
  // entries.
  if (count > cdSize / kCentralHeaderSize) damaged(path, "entry count");
  std::string cd(static_cast<size_t>(cdSize), '\0');
  readAt(fd, cdOffset, cd.data(), cd.size(), path);
  const auto* c = reinterpret_cast<const unsigned char*>(cd.data());
  size_t pos = 0;
  a.entries.reserve(static_cast<size_t>(count));
  for (uint64_t n = 0; n < count; ++n) {
    if (pos + kCentralHeaderSize > cd.size() || get32(c + pos) != kCentralSig) damaged(path, "central directory");
    const unsigned char* h = c + pos;
    EntryRecord r;
    r.madeBy = get16(h + 4);
    r.versionNeeded = get16(h + 6);
    r.flags = get16(h + 8);
    r.method = get16(h + 10);
    r.dosTime = get16(h + 12) | (static_cast<uint32_t>(get16(h + 14)) << 16);
    r.crc = get32(h + 16);
    r.compressedSize = get32(h + 20);
    r.size = get32(h + 24);
    const size_t nameLen = get16(h + 28), extraLen = get16(h + 30), commentLen = get16(h + 32);
    r.internalAttr = get16(h + 36);
    r.externalAttr = get32(h + 38);
    r.offset = get32(h + 42);
    pos += kCentralHeaderSize;
    if (pos + nameLen + extraLen + commentLen > cd.size()) damaged(path, "central directory");
    r.name.assign(cd, pos, nameLen);
    r.extra.assign(cd, pos + nameLen, extraLen);
    r.comment.assign(cd, pos + nameLen + extraLen, commentLen);
    pos += nameLen + extraLen + commentLen;
    applyZip64(r, path);
    // Keeps each entry before the directory, which the search for span ends below relies on.
    if (r.offset >= cdOffset) damaged(path, "entry offset");
    a.entries.push_back(std::move(r));
  }
  // An entry's bytes run to the next entry's start, or to the central directory.
  std::vector<uint64_t> starts;
  // With entries at 0, 100 and 250 and the directory at 400, the entry at 100 ends at 250 and the
  // last one at 400. upper_bound looks for a strictly greater start, so entries sharing an offset
  // get the same end, and cdOffset in the list means there is always one to find.
  starts.reserve(a.entries.size() + 1);
  for (const auto& r : a.entries) starts.push_back(r.offset);
  starts.push_back(cdOffset);
  std::sort(starts.begin(), starts.end());
  a.spanEnd_.reserve(a.entries.size());
  for (const auto& r : a.entries) a.spanEnd_.push_back(*std::upper_bound(starts.begin(), starts.end(), r.offset));
  return a;
}

// Const, yet it refills the shared `block_`, so two threads must not call it on the same object at
// once.
void OldArchive::checkLocalHeader(size_t i) const {
  const EntryRecord& r = entries[i];
  if (spanEnd_[i] - r.offset < kLocalHeaderSize) damaged(path_, "entry \"" + r.name + "\"");
  if (r.offset < blockAt_ || r.offset + kLocalHeaderSize > blockAt_ + block_.size()) {
    // Every header of an archive of small files lies in a few such blocks.
    constexpr size_t kBlock = 256 * 1024;
    // The span check above keeps the header before the central directory, inside the file.
    block_.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - r.offset)));
    blockAt_ = r.offset;
    readAt(fd_, blockAt_, block_.data(), block_.size(), path_);
  }
  const unsigned char* h = block_.data() + (r.offset - blockAt_);
  // Name and extra lengths come from the local header, as they may differ from those in the
  // directory. The compressed size comes from the directory, since a local header may leave it to
  // a data descriptor.
  const uint64_t need = kLocalHeaderSize + get16(h + 26) + get16(h + 28) + r.compressedSize;
  if (get32(h) != kLocalSig || need > spanEnd_[i] - r.offset) damaged(path_, "entry \"" + r.name + "\"");
}

}  // namespace pkzip
