/*
 * Output waits in one of two forms, small writes gathered in a buffer or one byte range of another
 * file still to be copied. Queuing either form first flushes the other, so at most one holds bytes
 * and the output keeps the order of the calls. Both land at the descriptor's own file position,
 * and patching or truncating flushes them first.
 */
#include "io/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Errors.h"
#include "posix/FullIo.h"

namespace pkzip {

namespace {
constexpr size_t kBufferSize = 1u << 20;
}

void OutputFile::fail(int err)
{
    throw ZipError(exitCodeForWriteErrno(err), name_,
                   (exitCodeForWriteErrno(err) == kDiskFull ? "disk full: " : "cannot write: ") + errnoText(err)
                       + " (archive left as it was)");
}

void OutputFile::ensureOpen()
{
    if (fd_ < 0)
        fd_ = open_();
}

void OutputFile::write(const void* data, size_t n)
{
    flushCopy();
    if (buf_.size() + n > kBufferSize)
        flushBuffer();
    // The buffer is empty by now, so a large block can go straight to the file without overtaking
    // earlier bytes.
    if (n >= kBufferSize) {
        ensureOpen();
        size_t done = 0;
        const bool ok = quarno::posix::writeFull(fd_, data, n, &done);
        onDisk_ += done;
        if (!ok)
            fail(errno);
        return;
    }
    if (buf_.capacity() < kBufferSize)
        buf_.reserve(kBufferSize);
    buf_.insert(buf_.end(), static_cast<const char*>(data), static_cast<const char*>(data) + n);
}

void OutputFile::copyFrom(int fd, uint64_t begin, uint64_t end)
{
    // An empty range must not be extended: after a flush both ends are 0, and a copy starting at 0
    // would seem adjacent and skip flushing the buffer, landing ahead of bytes written before it.
    if (copyFd_ == fd && copyEnd_ == begin && copyEnd_ != copyBegin_) {
        copyEnd_ = end;
        return;
    }
    flushCopy();
    flushBuffer();
    copyFd_ = fd, copyBegin_ = begin, copyEnd_ = end;
}

void OutputFile::flushBuffer()
{
    if (buf_.empty())
        return;
    ensureOpen();
    size_t done = 0;
    const bool ok = quarno::posix::writeFull(fd_, buf_.data(), buf_.size(), &done);
    onDisk_ += done;
    if (!ok)
        fail(errno);
    buf_.clear();
}

void OutputFile::flushCopy()
{
    if (copyEnd_ == copyBegin_)
        return;
    ensureOpen();
    auto in = static_cast<off64_t>(copyBegin_);
    uint64_t left = copyEnd_ - copyBegin_;
    copyBegin_ = copyEnd_ = 0;
    bool kernelCopy = true;
    std::vector<char> tmp;
    while (left > 0) {
        ssize_t n;
        if (kernelCopy) {
            // May copy less than asked; it advances `in` and the output position itself, so the
            // loop, or the fallback below, resumes where it stopped.
            n = ::copy_file_range(copyFd_, &in, fd_, nullptr, left, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            tmp.resize(kBufferSize);
            n = ::pread(copyFd_, tmp.data(), std::min<uint64_t>(left, tmp.size()), in);
            if (n > 0) {
                if (!quarno::posix::writeFull(fd_, tmp.data(), static_cast<size_t>(n)))
                    fail(errno);
                in += n;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Reading the old archive failed or writing did: tell them apart by the errno class.
            const int e = errno;
            if (exitCodeForWriteErrno(e) == kDiskFull)
                fail(e);
            throw ZipError(kError, name_, "cannot copy from the old archive: " + errnoText(e));
        }
        if (n == 0)
            throw ZipError(kNotAZip, name_, "old archive shorter than its directory says, left untouched");
        left -= static_cast<uint64_t>(n);
        onDisk_ += static_cast<uint64_t>(n);
    }
}

void OutputFile::flush()
{
    flushCopy();
    flushBuffer();
}

void OutputFile::startWriteback()
{
#ifdef SYNC_FILE_RANGE_WRITE
    if (fd_ >= 0)
        (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a head start for the final sync
#endif
}

void OutputFile::patch(uint64_t at, const std::string& bytes)
{
    // The bytes to overwrite may still be pending. The positioned write leaves the append position
    // alone.
    flush();
    if (!quarno::posix::pwriteFull(fd_, bytes.data(), bytes.size(), at))
        fail(errno);
}

void OutputFile::truncate(uint64_t at)
{
    flush();
    // Still unopened after the flush means nothing was ever written, so there is nothing to cut.
    if (fd_ < 0)
        return;
    // Cutting does not move the file position; without the seek, the next write would leave a gap
    // of zeros after `at`.
    if (::ftruncate(fd_, static_cast<off_t>(at)) != 0 || ::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0)
        fail(errno);
    onDisk_ = at;
}

}  // namespace pkzip
