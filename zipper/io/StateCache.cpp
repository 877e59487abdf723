/*
 * Writes and reads back one file of per-entry states for one archive, bound to it by a header and
 * closed by a CRC-32. The constructor settles the path once; an empty path makes load() and save()
 * do nothing. save() asks a callback for each entry's state and renames the finished file into
 * place, while load() hands states to the old archive only after length, header and checksum have
 * agreed. Both rely on one record layout, so neither can change alone.
 */
#include "io/StateCache.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "posix/Fd.h"
#include "posix/FullIo.h"
#include "posix/RuntimeFolder.h"

namespace pkzip {

namespace {

using quarno::posix::Fd;

constexpr char kMagic[8] = {'Q', 'P', 'S', 'T', 'A', 'T', 'E', '1'};
// The entry count alone gives the file's length: 48 bytes of header, 32 for each entry and 4 of
// checksum, so 148 bytes for three entries.
constexpr size_t kHeader = 8 + 5 * 8, kRecord = 8 + 8 + 8 + 4 + 4, kTrailer = 4;
// Set in a record's last word when the entry has a state. An entry without one still takes a
// record, all zero, so that position alone ties records to entries.
constexpr uint32_t kHasState = 1;

// The header: what archive the states are of, little-endian as the ZIP records are.
std::string header(const ArchiveBinding& b)
{
    std::string h(kMagic, sizeof kMagic);
    for (const uint64_t v : {b.fileSize, b.cdOffset, b.cdSize, b.entries, uint64_t {b.cdCrc}})
        put64(h, v);
    return h;
}

std::string cacheFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string base;
    // A relative path is passed over, since it would put the cache wherever the program was
    // started.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        return {};
    }
    ::mkdir(base.c_str(), 0700);  // the base directory specification's mode
    const std::string folder = base + "/quarno-pkzip";
    return quarno::posix::ensurePrivateFolder(folder) ? folder : std::string();
}

}  // namespace

StateCache::StateCache(const std::string& dir, const std::string& name)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return;
    const std::string folder = cacheFolder();
    if (folder.empty())
        return;
    // Named after the archive's folder (device and inode, however it is reached) and its name.
    uint64_t h = 1469598103934665603ull;
    // Should two archives arrive at the same hash, they share a file name, and the header check in
    // load() tells them apart.
    const auto mix = [&](const void* data, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    };
    const uint64_t dev = st.st_dev, ino = st.st_ino;
    mix(&dev, sizeof dev);
    mix(&ino, sizeof ino);
    mix(name.data(), name.size());
    char file[32];
    std::snprintf(file, sizeof file, "/%016llx.state", static_cast<unsigned long long>(h));
    path_ = folder + file;
}

bool StateCache::load(OldArchive& old) const
{
    if (path_.empty())
        return false;
    const Fd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    const ArchiveBinding& want = old.binding();
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)
        || static_cast<uint64_t>(st.st_size) != kHeader + want.entries * kRecord + kTrailer)
        return false;
    const std::string expected = header(want);
    std::string got(kHeader, '\0');
    if (quarno::posix::readFull(fd.get(), got.data(), kHeader) != static_cast<ssize_t>(kHeader) || got != expected)
        return false;
    // The whole file is checked before any state is taken: a torn one counts for nothing.
    uint32_t crc = libdeflate_crc32(0, got.data(), kHeader);
    // Room for 32768 records, 1 MiB: 100000 entries are read in four rounds, the last of 1696.
    std::vector<unsigned char> buf(kRecord * 32768);
    std::vector<std::pair<size_t, FileState>> states;
    for (size_t i = 0; i < want.entries;) {
        const size_t n = std::min<size_t>(buf.size() / kRecord, want.entries - i);
        if (quarno::posix::readFull(fd.get(), buf.data(), n * kRecord) != static_cast<ssize_t>(n * kRecord))
            return false;
        crc = libdeflate_crc32(crc, buf.data(), n * kRecord);
        for (size_t k = 0; k < n; ++k, ++i) {
            const unsigned char* r = buf.data() + k * kRecord;
            if (!(get32(r + 28) & kHasState))
                continue;
            FileState s;
            // The offsets follow the order in which save() writes the fields, with the flags last
            // at 28.
            s.ino = get64(r);
            s.mtimeNs = static_cast<int64_t>(get64(r + 8));
            s.ctimeNs = static_cast<int64_t>(get64(r + 16));
            s.dataCrc = get32(r + 24);
            states.emplace_back(i, s);
        }
    }
    unsigned char trailer[kTrailer];
    if (quarno::posix::readFull(fd.get(), trailer, kTrailer) != static_cast<ssize_t>(kTrailer) || get32(trailer) != crc)
        return false;
    for (const auto& [i, s] : states)
        old.setState(i, s);
    return true;
}

void StateCache::save(const ArchiveBinding& binding,
                      const std::function<std::optional<FileState>(size_t)>& stateOf) const
{
    if (path_.empty())
        return;
    // Runs on one archive take turns (its lock), so one name for the new file serves, and a
    // run killed while writing leaves nothing the next one does not overwrite.
    const std::string temp = path_ + ".new";
    const Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return;
    std::string buf = header(binding);
    buf.reserve(kRecord * 32768);
    uint32_t crc = 0;
    bool ok = true;
    const auto flush = [&] {
        crc = libdeflate_crc32(crc, buf.data(), buf.size());
        ok = ok && quarno::posix::writeFull(fd.get(), buf.data(), buf.size());
        buf.clear();
    };
    for (size_t i = 0; i < binding.entries && ok; ++i) {
        if (const std::optional<FileState> s = stateOf(i)) {
            put64(buf, s->ino);
            put64(buf, static_cast<uint64_t>(s->mtimeNs));
            put64(buf, static_cast<uint64_t>(s->ctimeNs));
            put32(buf, s->dataCrc);
            put32(buf, kHasState);
        } else {
            buf.append(kRecord, '\0');
        }
        // Flushes before a record would outgrow the reserved room. The first piece also carries
        // the header, so the checksum covers it, as load() expects.
        if (buf.size() + kRecord > buf.capacity())
            flush();
    }
    // Writes what is left, which for an archive without entries is the header alone. The checksum
    // is appended only afterwards, so it does not cover itself.
    flush();
    put32(buf, crc);
    ok = ok && quarno::posix::writeFull(fd.get(), buf.data(), buf.size());
    // The rename swaps the whole file in at once, so a reader finds the old file or the new one.
    // After a failed write the old one stays.
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0)
        ::unlink(temp.c_str());
}

}  // namespace pkzip
