#pragma once
// Buffered, append-mostly writing of the new archive. Copies of old entries are
// merged while they are adjacent and sent to the kernel in one call; the file
// itself is only created when the first byte has to land (`open`).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pkzip {

class OutputFile {
public:
    // `open` returns the file descriptor to write to; `name` is used in messages.
    OutputFile(std::function<int()> open, std::string name) : open_(std::move(open)), name_(std::move(name)) {}

    void write(const void* data, size_t n);
    void write(const std::string& s) { write(s.data(), s.size()); }
    void copyFrom(int fd, uint64_t begin, uint64_t end);
    // Overwrites bytes already written at `at`.
    void patch(uint64_t at, const std::string& bytes);
    // Drops everything from `at` on.
    void truncate(uint64_t at);
    void flush();
    // Starts writing what the file holds so far to the disk, without waiting for it. What is
    // still buffered or waiting to be copied stays so: an archive that turns out unchanged
    // must never be created.
    void startWriteback();
    uint64_t offset() const { return onDisk_ + buf_.size() + (copyEnd_ - copyBegin_); }
    bool opened() const { return fd_ >= 0; }

private:
    void flushCopy();
    void flushBuffer();
    void ensureOpen();
    [[noreturn]] void fail(int err);

    std::function<int()> open_;
    std::string name_;
    int fd_ = -1;
    uint64_t onDisk_ = 0;
    std::vector<char> buf_;
    int copyFd_ = -1;
    uint64_t copyBegin_ = 0, copyEnd_ = 0;
};

}  // namespace pkzip
