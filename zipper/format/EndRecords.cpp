// The end records: searched backwards from the end of the file, and taken only where they
// directly follow the central directory they describe.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/Errors.h"
#include "format/ArchiveReader.h"

namespace pkzip {

using namespace reading;

namespace {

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

}  // namespace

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

}  // namespace pkzip
