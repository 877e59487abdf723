#include "io/SourceReader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "base/Errors.h"
#include "base/TestHooks.h"
#include "posix/FullIo.h"

namespace pkzip {

namespace {

bool changedAfter(const struct stat& now, const ListedStat& listed, uint64_t bytesRead)
{
    return bytesRead != static_cast<uint64_t>(listed.st_size) || now.st_size != listed.st_size
        || now.st_mtim.tv_sec != listed.st_mtim.tv_sec || now.st_mtim.tv_nsec != listed.st_mtim.tv_nsec;
}

// The file is not as it was listed: it was written to while being read.
bool changedSince(int fd, const ListedStat& listed, uint64_t bytesRead)
{
    struct stat now {};
    return ::fstat(fd, &now) != 0 || changedAfter(now, listed, bytesRead);
}

}  // namespace

void passReadGate()
{
    static const char* const gate = testHooks().readGate;
    static std::atomic<bool> open {false};
    if (!gate || open.load())
        return;
    static std::once_flag made;
    std::call_once(made, [] { const Fd created(::open(gate, O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); });
    while (::access(gate, F_OK) == 0)
        ::usleep(1000);
    open = true;
}

uint64_t unsizedCap() { return testHooks().unsizedCap.value_or(uint64_t {64u << 20}); }

SourceReader::SourceReader(const SourceFile& f, OldEntry old, EntryCheck& check) : f_(f), old_(old), check_(check)
{
    r_.st = f.st;
}

void SourceReader::fail(const std::string& why, int err)
{
    r_.state = SourceRead::State::Failed;
    r_.failure = why;
    r_.shortage = err != 0 && isResourceShortage(err) ? err : 0;
}

bool SourceReader::openFile()
{
    passReadGate();
    fd_.reset(openSource(f_));
    if (!fd_.valid()) {
        const int e = errno;
        fail("cannot open: " + errnoText(e), e);
        return false;
    }
    return true;
}

// What is zipped anew must be what was listed: another file put in its place since
// (a link to something else, say) is not read in its name.
bool SourceReader::statsAsListed(int fd, struct stat& now)
{
    if (::fstat(fd, &now) != 0) {
        fail("cannot read: " + errnoText(errno));
        return false;
    }
    return isListedFile(now);
}

bool SourceReader::isListedFile(const struct stat& now)
{
    if (now.st_dev == r_.st.st_dev && now.st_ino == r_.st.st_ino)
        return true;
    fail("replaced by another file since it was listed");
    return false;
}

bool SourceReader::holdsOldContent(Bytes& step)
{
    const StoredEntry& e = *old_.entry;
    uint32_t got = 0;
    uint64_t n = 0;
    while (n < e.size) {
        const ssize_t r = quarno::posix::readFull(fd_.get(), step.data(),
                                                  static_cast<size_t>(std::min<uint64_t>(step.size(), e.size - n)));
        if (r < 0) {
            fail("cannot read: " + errnoText(errno));
            return false;
        }
        if (r == 0)
            break;
        got = libdeflate_crc32(got, step.data(), static_cast<size_t>(r));
        n += static_cast<uint64_t>(r);
    }
    if (n == e.size && got == e.crc)
        return true;
    // Not what was listed, it may not even be a file (a FIFO): said so rather than failing to seek.
    if (struct stat now {}; !statsAsListed(fd_.get(), now))
        return false;
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0)
        fail("cannot read: " + errnoText(errno));
    return false;
}

// Reads a file up to its listed size, a snapshot of the moment it was listed. A file
// that may be unchanged is trusted as listed until the CRC says otherwise: those files
// are the bulk of a re-zip, and every system call saved counts. O_NONBLOCK makes a FIFO
// put in its place fail. A file that reports size 0 (procfs, sysfs) is read to its end,
// up to unsizedCap().
SourceRead SourceReader::readWhole(Bytes& buf, Bytes& step)
{
    buf.clear();
    if (!openFile())
        return r_;
    const bool unsized = r_.st.st_size == 0;
    const auto want = static_cast<size_t>(r_.st.st_size);
    if (!unsized && old_.entry && sameSizeAndTime(*old_.entry, r_.st)) {
        // Usually unchanged: its CRC is taken a step at a time, and the file is read
        // whole only when it differs.
        step.resize(std::min<size_t>(want, 256u << 10));
        if (sameAsOldEntry(step))
            return r_;
        if (r_.state == SourceRead::State::Failed)
            return r_;
    }
    if (struct stat now {}; !statsAsListed(fd_.get(), now))
        return r_;
    ssize_t n;
    if (unsized) {
        const auto cap = static_cast<size_t>(unsizedCap());
        n = 0;
        for (size_t room = 64u << 10;; room *= 2) {
            buf.resize(std::min(room, cap + 1));
            const ssize_t r = quarno::posix::readFull(fd_.get(), buf.data() + n, buf.size() - static_cast<size_t>(n));
            if (r < 0) {
                n = r;
                break;
            }
            n += r;
            if (static_cast<size_t>(n) < buf.size() || buf.size() > cap)
                break;
        }
        if (n > 0 && static_cast<size_t>(n) > cap) {
            r_.overCap = true;
            n = static_cast<ssize_t>(cap);
        }
    } else {
        buf.resize(want);
        n = quarno::posix::readFull(fd_.get(), buf.data(), want);
    }
    if (n < 0) {
        fail("cannot read: " + errnoText(errno));
        return r_;
    }
    buf.resize(static_cast<size_t>(n));
    r_.size = buf.size();
    r_.crc = libdeflate_crc32(0, buf.data(), buf.size());
    // Only a file that is zipped anew is looked at again: an unchanged one is what its entry holds.
    r_.changedWhileRead = changedSince(fd_.get(), r_.st, unsized ? 0 : r_.size);
    const StoredEntry* e = old_.entry;
    if (unsized && !r_.changedWhileRead && !r_.overCap && !r_.archiveDiffers && e && e->size == r_.size
        && e->crc == r_.crc) {
        ListedStat asRead = r_.st;
        asRead.st_size = static_cast<off_t>(r_.size);
        if (sameSizeAndTime(*e, asRead) && check_.intact(old_.archiveFd, old_.dataAt, *e, buf.data(), &r_.keptDataCrc))
            r_.state = SourceRead::State::SameAsOldEntry;
    }
    return r_;
}

// The batch read the file without looking at it first; the same checks follow, after.
SourceRead SourceReader::takeBatched(const Uring::Read& r, Bytes& buf)
{
    const auto want = static_cast<size_t>(r_.st.st_size);
    // A read may come back short, or find the file out of the page cache (O_NONBLOCK):
    // the rest is read plainly.
    auto got = static_cast<size_t>(std::max<ssize_t>(r.got, 0));
    if (r.got < 0 && r.got != -EAGAIN && r.got != -EINTR) {
        fail("cannot read: " + errnoText(static_cast<int>(-r.got)));
        return r_;
    }
    if (got < want) {
        // Looked at before reading on, so that what was put in the file's place (a FIFO, say)
        // is named as such rather than by the read's own error.
        if (struct stat before {}; !statsAsListed(r.fd, before))
            return r_;
        const ssize_t n = quarno::posix::preadFull(r.fd, buf.data() + got, want - got, got);
        if (n < 0) {
            fail("cannot read: " + errnoText(errno));
            return r_;
        }
        got += static_cast<size_t>(n);
    }
    buf.resize(got);
    const uint32_t crc = libdeflate_crc32(0, buf.data(), buf.size());
    const StoredEntry* e = old_.entry;
    if (e && sameSizeAndTime(*e, r_.st) && got == e->size && crc == e->crc) {
        if (check_.intact(old_.archiveFd, old_.dataAt, *e, buf.data(), &r_.keptDataCrc)) {
            r_.state = SourceRead::State::SameAsOldEntry;
            r_.size = e->size;
            r_.crc = e->crc;
            return r_;
        }
        r_.archiveDiffers = true;
    }
    // Looked at after the read: a write meanwhile shows in its size or time.
    struct stat now {};
    if (::fstat(r.fd, &now) != 0) {
        fail("cannot read: " + errnoText(errno));
        return r_;
    }
    if (!isListedFile(now))
        return r_;
    r_.size = got;
    r_.crc = crc;
    r_.changedWhileRead = changedAfter(now, r_.st, got);
    return r_;
}

bool SourceReader::open()
{
    struct stat now {};
    if (!openFile() || !statsAsListed(fd_.get(), now))
        return false;
    if (!S_ISREG(now.st_mode)) {
        fail("not a regular file");
        return false;
    }
    return true;
}

// The entry stays only when its own data still holds what the file does.
bool SourceReader::sameAsOldEntry(Bytes& step)
{
    const StoredEntry* e = old_.entry;
    if (!e || r_.state == SourceRead::State::Failed || !sameSizeAndTime(*e, r_.st) || !holdsOldContent(step))
        return false;
    const auto whole = static_cast<size_t>(e->size);
    if (check_.intact(old_.archiveFd, old_.dataAt, *e, whole <= step.size() ? step.data() : nullptr, &r_.keptDataCrc)) {
        r_.state = SourceRead::State::SameAsOldEntry;
        r_.size = e->size;
        r_.crc = e->crc;
        return true;
    }
    r_.archiveDiffers = true;
    if (::lseek(fd_.get(), 0, SEEK_SET) != 0)
        fail("cannot read: " + errnoText(errno));
    return false;
}

bool SourceReader::next(size_t want, Bytes& piece)
{
    piece.resize(want);
    const ssize_t n = quarno::posix::readFull(fd_.get(), piece.data(), want);
    if (n < 0) {
        fail("cannot read: " + errnoText(errno));
        piece.clear();
        return false;
    }
    piece.resize(static_cast<size_t>(n));
    r_.crc = libdeflate_crc32(r_.crc, piece.data(), piece.size());
    r_.size += piece.size();
    return true;
}

void SourceReader::finish()
{
    if (r_.state == SourceRead::State::Read)
        r_.changedWhileRead = changedSince(fd_.get(), r_.st, r_.size);
}

}  // namespace pkzip
