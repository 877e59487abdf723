// A central record parsed into an entry, its ZIP64 values applied, and its name as readers show it.
#include <libdeflate.h>

#include <string>

#include "format/ArchiveReader.h"

namespace pkzip::reading {

namespace {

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

}  // namespace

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

}  // namespace pkzip::reading
