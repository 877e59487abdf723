#pragma once
// What the window shows, gathered from the zipper's threads and read by the
// window's timer: the window never blocks the work and may be gone before it ends.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Progress.h"

namespace pkzip {

class RunState : public Progress {
public:
    struct Snapshot {
        uint64_t total = 0, done = 0;
        std::string file;  // the file being packed
        std::vector<std::string> messages;  // warnings and errors after the ones already taken
        std::string summary;  // the summary line's reason
        bool finished = false;
        int exitCode = 0;
    };

    void found(uint64_t bytes) override;
    void packed(const std::string& path, uint64_t bytes) override;
    void message(Kind kind, const std::string& path, const std::string& reason) override;
    void finish(int exitCode);

    // Messages from number `firstMessage` on.
    Snapshot snapshot(size_t firstMessage) const;

private:
    mutable std::mutex m_;
    uint64_t total_ = 0, done_ = 0;
    std::string file_, summary_;
    std::vector<std::string> messages_;
    bool finished_ = false;
    int exitCode_ = 0;
};

}  // namespace pkzip
