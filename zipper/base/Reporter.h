#pragma once
// The one message format of the zipper, and the progress listener it feeds.
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

#include "base/Progress.h"

namespace pkzip {

// Every message is `PKZIP.EXE: "path": reason` on standard error, a path that needs escaping in
// $'...' form and controls in the reason escaped. Safe to use from several threads.
class Reporter {
public:
    Reporter(std::ostream& err, std::ostream& out, bool quiet, Progress* progress = nullptr)
        : err_(err),
          out_(out),
          quiet_(quiet),
          progress_(progress)
    {}
    void warn(const std::string& path, const std::string& reason);
    void error(const std::string& path, const std::string& reason);
    void info(const std::string& path, const std::string& reason);  // standard output, silenced by -q
    // Standard error and the window's status, neither a warning nor silenced by -q.
    void note(const std::string& path, const std::string& reason);
    bool warned()
    {
        std::lock_guard lk(m_);
        return warned_;
    }
    bool hasProgress() const { return progress_ != nullptr; }
    void found(uint64_t bytes)
    {
        if (!progress_)
            return;
        std::lock_guard lk(m_);
        progress_->found(bytes);
    }
    void packed(const std::string& path, uint64_t bytes)
    {
        if (!progress_)
            return;
        std::lock_guard lk(m_);
        progress_->packed(path, bytes);
    }

private:
    std::ostream& err_;
    std::ostream& out_;
    bool quiet_;
    Progress* progress_;
    std::mutex m_;
    bool warned_ = false;
};

}  // namespace pkzip
