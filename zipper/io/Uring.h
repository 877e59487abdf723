#pragma once
// Opens and reads of small files in batches, through one io_uring of the calling
// thread: where every system call is dear (a virtual machine), reading many small
// files then costs a fraction of the calls. (The listing stats plainly: the kernel
// hands every statx of a ring to its workers, which on two cores cost more in
// wake-ups than the calls they save.) Where the
// kernel, the build or a sandbox has no io_uring, callers make the plain calls.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pkzip {

class Uring {
public:
    // The calling thread's ring, made on first use; null where there is none.
    static Uring* ofThisThread();
    ~Uring();
    Uring(const Uring&) = delete;
    Uring& operator=(const Uring&) = delete;

    struct Read {
        int dirFd;
        const char* name;
        int flags;  // for openat(2)
        uint8_t* to;
        size_t want;
        int fd = -1;  // the file, open when opening succeeded: the caller closes it (closeLater)
        int openErr = 0;
        ssize_t got = -1;  // bytes read from offset 0, or -errno
    };
    // Opens every file and reads up to `want` bytes of each from its start (a read may
    // come back short, or with -EAGAIN where the file is not in the page cache). False
    // when the ring failed: then no file is open and the plain calls are made. (A stat
    // through the ring is handed to the kernel's workers: fstat(2) afterwards costs less.)
    bool readAll(std::vector<Read>& reads);

    // Closes `fd` with the next batch (or when the ring goes).
    void closeLater(int fd);

private:
    Uring() = default;
    struct Ring;
    std::unique_ptr<Ring> ring_;
    std::vector<int> closing_;
    bool broken_ = false;  // a batch failed half way: the plain calls from then on
};

}  // namespace pkzip
