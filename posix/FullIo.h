#pragma once
// Reads and writes that go on until every byte is through: the system may move fewer bytes than
// asked for (a signal, a pipe, a network file system), and every caller here wants them all.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace quarno::posix {

// Up to `n` bytes from the file's offset (readFull) or from `at` (preadFull); fewer only at its
// end. The bytes read, or -1 with errno set.
ssize_t readFull(int fd, void* to, size_t n);
ssize_t preadFull(int fd, void* to, size_t n, uint64_t at);

// All `n` bytes at the file's offset (writeFull) or at `at` (pwriteFull), or false with errno set
// (ENOSPC when the system took nothing and gave no reason). `written`, when given, counts the bytes
// that got through, a failure or not.
bool writeFull(int fd, const void* from, size_t n, size_t* written = nullptr);
bool pwriteFull(int fd, const void* from, size_t n, uint64_t at);

}  // namespace quarno::posix
