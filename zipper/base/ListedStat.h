#pragma once
// What the zipper keeps of a file's stat(2) from its listing to its entry: a million listed
// files cost 56 bytes each rather than a whole struct stat. The members keep stat's names,
// so st_mtime and st_ctime work as on a struct stat.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>

namespace pkzip {

// A time to the nanosecond, in 12 bytes.
struct ListedTime {
    int64_t tv_sec = 0;
    uint32_t tv_nsec = 0;
    ListedTime() = default;
    ListedTime(const struct timespec& t) : tv_sec(t.tv_sec), tv_nsec(static_cast<uint32_t>(t.tv_nsec)) {}  // NOLINT
} __attribute__((packed));

struct ListedStat {
    dev_t st_dev = 0;
    ino_t st_ino = 0;
    off_t st_size = 0;
    ListedTime st_mtim;
    ListedTime st_ctim;
    mode_t st_mode = 0;

    ListedStat() = default;
    ListedStat(const struct stat& s)  // NOLINT: taken wherever a stat is
        : st_dev(s.st_dev),
          st_ino(s.st_ino),
          st_size(s.st_size),
          st_mtim(s.st_mtim),
          st_ctim(s.st_ctim),
          st_mode(s.st_mode)
    {}
};

}  // namespace pkzip
