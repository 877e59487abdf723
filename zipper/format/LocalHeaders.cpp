// The local headers, checked against the central directory before anything is copied from them.
#include <algorithm>
#include <numeric>
#include <string_view>

#include "format/ArchiveReader.h"

namespace pkzip {

using namespace reading;

// Local headers in the order they stand: each matches its record, and no entry reaches into the next.
void OldArchive::Reader::localHeaders()
{
    auto& entries = a.entries_;
    const auto before = [&](size_t x, size_t y) { return entries[x].offset < entries[y].offset; };
    // Archives this zipper writes list their entries in the order they stand; others may not.
    bool inOrder = true;
    // The comparison is strict, so two equal offsets also count as out of order and go through the
    // sort, which puts them side by side for the check in the loop.
    for (size_t i = 1; i < entries.size() && inOrder; ++i)
        inOrder = entries[i - 1].offset < entries[i].offset;
    std::vector<size_t> order;
    if (!inOrder) {
        order.resize(entries.size());
        std::iota(order.begin(), order.end(), size_t {0});
        std::stable_sort(order.begin(), order.end(), before);
        // Filled only for an archive out of order; otherwise an entry's span ends at the offset of
        // the entry after it in the directory.
        a.spanEnd_.assign(entries.size(), 0);
    }
    // Maps a position in the file to an index in the directory. Offsets 500, 0, 200 give the order
    // 1, 2, 0, so the walk starts at entry 1, and spanEnd_ becomes 200 for entry 1, 500 for entry
    // 2 and the directory's offset for entry 0.
    const auto at = [&](size_t k) { return inOrder ? k : order[k]; };
    a.prefix_ = entries.empty() ? end.cdOffset : entries[at(0)].offset;
    // The limit is the start of the central directory, so a header or name that would cross it
    // comes back as nullptr.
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
        // This may refill the window and leave `got` dangling; `v` itself stays good until the
        // next round, since nothing else reads through the window before then.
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
        // Only bit 0 (encrypted) and bit 3 (data descriptor) have to agree; other flag bits may
        // differ.
        if ((flags & 0x9) != (r.flags & 0x9) || get16(h + 8) != r.method)
            damaged(path, text(), "its local header differs from its central record");
        // With a descriptor the real CRC and sizes follow the data, so those in the local header
        // are not compared.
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
                        // The field holds only the values whose short field is full, size first:
                        // with both wanted they stand at i + 4 and i + 12, with only the
                        // compressed size wanted that one stands at i + 4. A value the field is
                        // too short for keeps its 32-bit reading and is compared as such.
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
        // A gap before the next header is accepted, an overlap is not. At offset 100, with a
        // 5-byte name, no extra field and 20 bytes of data, the entry ends at 155, or at least at
        // 167 with a descriptor.
        if (!entryEnd || *entryEnd > next) {
            if (k + 1 < entries.size())
                damaged(path, text(), "its data reaches into entry \"" + std::string(entries[at(k + 1)].name()) + "\"");
            damaged(path, text(), "its data reaches into the central directory");
        }
        if (!inOrder)
            a.spanEnd_[at(k)] = next;
        // Two 16-bit lengths and the fixed part always fit 32 bits.
        r.localSize = static_cast<uint32_t>(kLocalHeaderSize + nameLen + extraLen);
    }
}

}  // namespace pkzip
