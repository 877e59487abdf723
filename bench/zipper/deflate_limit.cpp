// The machine's limit for the zipper: the pure compression cost of a set of files.
// The files (NUL-separated paths on standard input) are read into memory first,
// untimed, then deflated in one thread with nothing else going on, by the zipper's
// own Deflater, so that its level rule applies as it does in a run. What the zipper
// stores without trying costs nothing here; what it deflates and then stores because
// deflate did not shrink it counts, since the zipper pays for that attempt too.
//
// Usage: bench_deflate_limit LEVEL [--libdeflate N] [--every-file] < paths
// LEVEL is the zipper's level (1..9); --libdeflate N deflates at that libdeflate
// level instead of the zipper's rule (for tables by level); --every-file deflates
// every file whole, what the zipper stores without trying too: the plainest reading
// of "the corpus's compression cost", which a zipper that skips work can beat. Prints one line of
// key=value pairs; cpu_s is this thread's CPU time, the figure that holds up on a
// busy machine. Then the same work is done again by one thread per core, taking files
// as they come: parallel_wall_s is what the cores achieve together when they do
// nothing but compress, from memory (two threads at once are slower each than one
// alone: shared caches, and on a virtual machine, whatever the host shares).
#include <libdeflate.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Errors.h"
#include "compress/Deflater.h"

namespace {

// As the zipper reads them: whole up to one piece, larger files in pieces of this size.
constexpr size_t kPiece = 4u << 20;

double clockSeconds(clockid_t which)
{
    timespec t {};
    clock_gettime(which, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

// The zipper's test for a large file: 16 samples of 16 KiB spread over it.
bool largeLooksIncompressible(const std::vector<uint8_t>& d)
{
    constexpr size_t kSample = 16384, kCount = 16;
    std::vector<uint8_t> buf(kSample * kCount);
    for (size_t i = 0; i < kCount; ++i)
        std::memcpy(buf.data() + i * kSample, d.data() + (d.size() - kSample) / (kCount - 1) * i, kSample);
    return pkzip::looksIncompressible(buf.data(), buf.size());
}

// One thread's compressor, the zipper's own or libdeflate at a given level.
class Compression {
public:
    Compression(int level, int raw, bool everyFile)
        : zipper_(level),
          raw_(raw ? libdeflate_alloc_compressor(raw) : nullptr),
          everyFile_(everyFile)
    {}
    ~Compression() { libdeflate_free_compressor(raw_); }
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;

    // The size of the file's entry as the zipper would write it, or nothing for a file it
    // stores without trying.
    std::optional<size_t> entrySize(const std::vector<uint8_t>& d)
    {
        const bool large = d.size() > kPiece;
        if (d.empty()
            || (!everyFile_ && (large ? largeLooksIncompressible(d) : pkzip::looksIncompressible(d.data(), d.size()))))
            return std::nullopt;
        const size_t piece = everyFile_ ? d.size() : kPiece;
        size_t entry = 0;
        for (size_t at = 0; at < d.size(); at += piece) {
            const size_t n = std::min(piece, d.size() - at);
            out_.clear();
            if (raw_) {
                out_.resize(libdeflate_deflate_compress_bound(raw_, n));
                out_.resize(libdeflate_deflate_compress(raw_, d.data() + at, n, out_.data(), out_.size()));
            } else {
                // Every piece as a final one: the joining of pieces is the zipper's
                // own work, not compression.
                zipper_.compress(d.data() + at, n, true, out_);
            }
            entry += out_.size();
        }
        return entry;
    }

private:
    pkzip::Deflater zipper_;
    libdeflate_compressor* raw_;
    bool everyFile_;
    pkzip::Bytes out_;
};

}  // namespace

int main(int argc, char** argv)
{
    int level = argc > 1 ? std::atoi(argv[1]) : 0, raw = 0;
    bool everyFile = false, bad = level < 1 || level > 9;
    for (int i = 2; i < argc && !bad; ++i) {
        if (std::strcmp(argv[i], "--libdeflate") == 0 && i + 1 < argc) {
            raw = std::atoi(argv[++i]);
            bad = raw < 1 || raw > 12;
        } else if (std::strcmp(argv[i], "--every-file") == 0) {
            everyFile = true;
        } else {
            bad = true;
        }
    }
    if (bad) {
        std::fprintf(stderr, "usage: %s LEVEL(1-9) [--libdeflate 1-12] [--every-file] < NUL-separated paths\n",
                     argv[0]);
        return 3;
    }

    const std::string list((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> files;
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\0', at);
        if (end == std::string::npos)
            end = list.size();
        files.emplace_back();
        if (end > at && !readFile(list.substr(at, end - at), files.back())) {
            std::fprintf(stderr, "cannot read %s\n", list.substr(at, end - at).c_str());
            return 1;
        }
        at = end + 1;
    }

    uint64_t bytes = 0, skipped = 0, skippedBytes = 0, stored = 0, packed = 0;
    double cpu, wall;
    {
        Compression one(level, raw, everyFile);
        const double wall0 = clockSeconds(CLOCK_MONOTONIC), cpu0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (const auto& d : files) {
            bytes += d.size();
            const std::optional<size_t> entry = one.entrySize(d);
            if (!entry) {
                ++skipped;
                skippedBytes += d.size();
                packed += d.size();
            } else if (*entry >= d.size()) {
                ++stored;
                packed += d.size();
            } else {
                packed += *entry;
            }
        }
        cpu = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        wall = clockSeconds(CLOCK_MONOTONIC) - wall0;
    }

    const unsigned threads = pkzip::usableCores();
    std::atomic<size_t> nextFile {0};
    const double pwall0 = clockSeconds(CLOCK_MONOTONIC);
    {
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                Compression mine(level, raw, everyFile);
                for (size_t i; (i = nextFile.fetch_add(1)) < files.size();)
                    (void)mine.entrySize(files[i]);
            });
        }
    }
    const double pwall = clockSeconds(CLOCK_MONOTONIC) - pwall0;
    std::printf("files=%zu bytes=%llu skipped=%llu skipped_bytes=%llu stored_after_trying=%llu packed=%llu "
                "cpu_s=%.3f wall_s=%.3f threads=%u parallel_wall_s=%.3f\n",
                files.size(), static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(skipped),
                static_cast<unsigned long long>(skippedBytes), static_cast<unsigned long long>(stored),
                static_cast<unsigned long long>(packed), cpu, wall, threads, pwall);
    return 0;
}
