#pragma once
// A file descriptor with one owner, closed when that owner goes.
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quarno::posix {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor over to whoever closes it now.
    int release() { return std::exchange(fd_, -1); }
    // Keeps errno: a descriptor is often dropped on the way to reporting it.
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            const int err = errno;
            ::close(fd_);
            errno = err;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace quarno::posix
