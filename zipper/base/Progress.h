#pragma once
// Told how a run goes, besides the messages on standard error: the terminal's
// progress line and the window listen here. Calls arrive from the zipper's
// threads one at a time (the Reporter serialises them).
#include <cstdint>
#include <string>

namespace pkzip {

class Progress {
public:
    enum class Kind { Warning, Error, Info, Note };  // Note: a passing state, such as waiting
    virtual ~Progress() = default;
    // A file was listed: its size joins the total.
    virtual void found(uint64_t bytes) = 0;
    // `bytes` more of file `path` went into the archive (compressed, stored or kept).
    virtual void packed(const std::string& path, uint64_t bytes) = 0;
    // Called just before the message is printed.
    virtual void message(Kind kind, const std::string& path, const std::string& reason) = 0;
};

}  // namespace pkzip
