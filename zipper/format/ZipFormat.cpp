/*
 * Turns ZIP records into bytes and back, checks names and extra fields, and converts file times.
 * The append functions write at the end of the caller's string, and localHeader() and
 * centralRecord() wrap them for a single record. Values too large for their fields go into a ZIP64
 * field placed before e.extra, so e.extra must not carry one itself. The central record and the
 * end records decide by the values whether ZIP64 is needed, while for a local header the caller
 * decides.
 */
#include "format/ZipFormat.h"

#include <algorithm>
#include <cstdio>

namespace pkzip {

uint32_t dosDateTime(time_t t)
{
    tm lt {};
    // tm_year counts from 1900, so 80 is 1980 and 207 below is 2107, the last year that 7 bits
    // hold. A time that cannot be converted also becomes 1980-01-01.
    if (!localtime_r(&t, &lt) || lt.tm_year < 80)
        return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01
    if (lt.tm_year > 207)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 0x586F, and 12:34:57 gives 12 << 11 | 34 << 5 | 28
    // = 0x645C. The odd second is lost: it reads back as 12:34:56.
    const uint32_t date = (static_cast<uint32_t>(lt.tm_year - 80) << 9) | (static_cast<uint32_t>(lt.tm_mon + 1) << 5)
        | static_cast<uint32_t>(lt.tm_mday);
    const uint32_t time = (static_cast<uint32_t>(lt.tm_hour) << 11) | (static_cast<uint32_t>(lt.tm_min) << 5)
        | static_cast<uint32_t>(lt.tm_sec / 2);
    return (date << 16) | time;
}

time_t timeFromDos(uint32_t d)
{
    tm lt {};
    lt.tm_year = static_cast<int>((d >> 25) & 0x7F) + 80;
    // DOS months start at 1, tm_mon at 0. Fields out of range are not refused, as mktime() carries
    // them over: a `d` of 0 becomes 1979-11-30.
    lt.tm_mon = static_cast<int>((d >> 21) & 0x0F) - 1;
    lt.tm_mday = static_cast<int>((d >> 16) & 0x1F);
    lt.tm_hour = static_cast<int>((d >> 11) & 0x1F);
    lt.tm_min = static_cast<int>((d >> 5) & 0x3F);
    lt.tm_sec = static_cast<int>((d & 0x1F) * 2);
    // Lets mktime() work out whether summer time held on that date; 0 would shift summer times by
    // an hour.
    lt.tm_isdst = -1;
    return mktime(&lt);
}

bool isValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // i + n is the index of the sequence's last byte, so reaching size() means the text is cut
        // off within a character.
        if (i + n >= s.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The smallest code point that needs n further bytes. Longer spellings are refused: C0 AF
        // decodes to 0x2F, below 0x80. Surrogates and values above 0x10FFFF are refused too.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::string timeExtra(time_t mtime)
{
    std::string b;
    if (mtime < INT32_MIN || mtime > INT32_MAX)
        return b;
    put16(b, kTimeExtraId);
    // Counts the flag byte and the four time bytes; with id and length the field takes 9 bytes.
    put16(b, 5);
    b.push_back(1);  // modification time present
    put32(b, static_cast<uint32_t>(static_cast<int32_t>(mtime)));
    return b;
}

bool findUnixMtime(std::string_view extra, int64_t& mtime)
{
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    size_t i = 0;
    while (i + 4 <= extra.size()) {
        const uint16_t id = get16(p + i), len = get16(p + i + 2);
        // A field running past the end stops the search, and `mtime` keeps its old value.
        if (i + 4 + len > extra.size())
            return false;
        if (id == kTimeExtraId && len >= 5 && (p[i + 4] & 1)) {
            // The cast through int32_t keeps the sign: 0xFFFFFFFF is -1, one second before 1970.
            mtime = static_cast<int32_t>(get32(p + i + 5));
            return true;
        }
        i += 4u + len;
    }
    return false;
}

bool fileStateOf(const ListedStat& st, FileState& out)
{
    // Seconds times 10^9 plus nanoseconds, with both steps checked for overflow. On failure `out`
    // may be partly filled, so it must not be used; dataCrc is not set in either case.
    const auto ns = [](int64_t sec, int64_t nsec, int64_t& to) {
        return !__builtin_mul_overflow(sec, int64_t {1000000000}, &to) && !__builtin_add_overflow(to, nsec, &to);
    };
    out.ino = st.st_ino;
    return ns(st.st_mtim.tv_sec, st.st_mtim.tv_nsec, out.mtimeNs)
        && ns(st.st_ctim.tv_sec, st.st_ctim.tv_nsec, out.ctimeNs);
}

std::string extraFieldFault(std::string_view extra)
{
    const auto* p = reinterpret_cast<const unsigned char*>(extra.data());
    size_t i = 0;
    // i never passes size(), since each length is checked before it is added, so the subtraction
    // cannot wrap. In a 10-byte `extra`, a first field claiming 8 bytes is a fault, as 6 remain.
    while (extra.size() - i >= 4) {
        const uint16_t id = get16(p + i), len = get16(p + i + 2);
        if (len > extra.size() - i - 4) {
            char idText[8];
            std::snprintf(idText, sizeof idText, "0x%04x", id);
            return "its field " + std::string(idText) + " at byte " + std::to_string(i) + " claims "
                + std::to_string(len) + " bytes where " + std::to_string(extra.size() - i - 4) + " remain";
        }
        i += 4u + len;
    }
    for (size_t k = i; k < extra.size(); ++k)
        if (p[k] != 0)
            return std::to_string(extra.size() - i) + " bytes after its last field are not a field";
    return {};
}

std::string localHeader(const EntryRecord& e, bool zip64)
{
    std::string b;
    appendLocalHeader(b, e, zip64);
    return b;
}

void appendLocalHeader(std::string& b, const EntryRecord& e, bool zip64)
{
    b.reserve(b.size() + kLocalHeaderSize + e.name.size() + e.extra.size() + 20);
    put32(b, kLocalSig);
    put16(b, zip64 ? std::max<uint16_t>(e.versionNeeded, 45) : e.versionNeeded);
    put16(b, e.flags);
    put16(b, e.method);
    put16(b, e.dosTime & 0xFFFF);
    put16(b, e.dosTime >> 16);
    put32(b, e.crc);
    put32(b, zip64 ? kMax32 : e.compressedSize);
    put32(b, zip64 ? kMax32 : e.size);
    put16(b, e.name.size());
    // 20 is the ZIP64 field: 4 bytes of id and length, then two 8-byte sizes.
    put16(b, e.extra.size() + (zip64 ? 20 : 0));
    b += e.name;
    if (zip64) {
        put16(b, kZip64ExtraId);
        put16(b, 16);
        // The plain size comes first here, the reverse of the header's own fields.
        put64(b, e.size);
        put64(b, e.compressedSize);
    }
    b += e.extra;
}

std::string centralRecord(const EntryRecord& e, uint64_t offset)
{
    std::string b;
    appendCentralRecord(b, e, offset);
    return b;
}

void appendCentralRecord(std::string& b, const EntryRecord& e, uint64_t offset)
{
    // The ZIP64 field's values, in the order the format gives them.
    uint64_t z[3];
    size_t zn = 0;
    // 0xFFFFFFFF itself goes to the ZIP64 field, because in the header it marks a value as moved
    // there. The std::min calls below write that mark for exactly the same values. With small
    // sizes and an offset of 5 GiB, zn is 1 and the field holds 8 bytes of data.
    if (e.size >= kMax32)
        z[zn++] = e.size;
    if (e.compressedSize >= kMax32)
        z[zn++] = e.compressedSize;
    if (offset >= kMax32)
        z[zn++] = offset;
    b.reserve(b.size() + kCentralHeaderSize + e.name.size() + e.extra.size() + e.comment.size() + 28);
    put32(b, kCentralSig);
    put16(b, e.madeBy);
    put16(b, zn == 0 ? e.versionNeeded : std::max<uint16_t>(e.versionNeeded, 45));
    put16(b, e.flags);
    put16(b, e.method);
    put16(b, e.dosTime & 0xFFFF);
    put16(b, e.dosTime >> 16);
    put32(b, e.crc);
    put32(b, std::min(e.compressedSize, kMax32));
    put32(b, std::min(e.size, kMax32));
    put16(b, e.name.size());
    put16(b, e.extra.size() + (zn == 0 ? 0 : 4 + 8 * zn));
    put16(b, e.comment.size());
    put16(b, 0);  // disk number
    put16(b, e.internalAttr);
    put32(b, e.externalAttr);
    put32(b, std::min(offset, kMax32));
    b += e.name;
    if (zn != 0) {
        put16(b, kZip64ExtraId);
        put16(b, 8 * zn);
        for (size_t i = 0; i < zn; ++i)
            put64(b, z[i]);
    }
    b += e.extra;
    b += e.comment;
}

std::string endRecords(uint64_t entries, uint64_t cdOffset, uint64_t cdSize, const std::string& comment)
{
    std::string b;
    // Uses >= because the limits are themselves marks: 65535 entries already need ZIP64.
    const bool zip64 = entries >= kMax16 || cdOffset >= kMax32 || cdSize >= kMax32;
    if (zip64) {
        // The locator gives this position for the ZIP64 record, so the returned bytes must be
        // written directly after the directory.
        const uint64_t at = cdOffset + cdSize;
        put32(b, kZip64EndSig);
        // The record's length without its signature and this field: 56 - 12.
        put64(b, 44);
        put16(b, kMadeByUnix);
        put16(b, 45);
        put32(b, 0);
        put32(b, 0);
        put64(b, entries);
        put64(b, entries);
        put64(b, cdSize);
        put64(b, cdOffset);
        put32(b, kZip64LocatorSig);
        put32(b, 0);
        put64(b, at);
        put32(b, 1);
    }
    put32(b, kEndSig);
    put16(b, 0);
    put16(b, 0);
    put16(b, std::min(entries, kMax16));
    put16(b, std::min(entries, kMax16));
    put32(b, std::min(cdSize, kMax32));
    put32(b, std::min(cdOffset, kMax32));
    put16(b, comment.size());
    b += comment;
    return b;
}

}  // namespace pkzip
