#pragma once
// One progress line on a terminal: redrawn a few times a second, wiped before
// each message and at the end, so the messages read as without it.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/Progress.h"

namespace pkzip {

class TerminalProgress : public Progress {
public:
    explicit TerminalProgress(int fd) : fd_(fd) {}
    ~TerminalProgress() override { wipe(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void found(uint64_t bytes) override { total_ += bytes; }
    void packed(const std::string& path, uint64_t bytes) override;
    void message(Kind, const std::string&, const std::string&) override { wipe(); }
    void wipe();

    // "12.5 MiB" and the like.
    static std::string sizeText(uint64_t bytes);
    // The line for `done` of `total` bytes while packing `path`, at most `width` columns.
    static std::string line(uint64_t done, uint64_t total, const std::string& path, size_t width);

private:
    int fd_;
    uint64_t total_ = 0, done_ = 0;
    bool shown_ = false;
    // Short runs print nothing: the first line waits this long.
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
};

}  // namespace pkzip
