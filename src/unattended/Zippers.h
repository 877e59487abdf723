#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace unattended {

// One row to zip: the command the window builds (the zipper, the destination, the source).
struct RowJob {
    int row = 0;
    std::string destination;
    std::string source;
    // Rows of one archive share this text: they run one after the other, in row order.
    std::string archive;
};

// How a row's zipper ended.
struct RowEnd {
    enum class Kind { Exited, Signalled, NotStarted, Stopped, NeverStarted };
    Kind kind = Kind::Exited;
    int code = 0;  // exit code, signal number, or errno of the failed start
    bool unchanged = false;  // the zipper's status descriptor said it left the archive as it was
    std::vector<std::string> messages;  // its first lines of output
    size_t moreMessages = 0;  // lines beyond those
    std::chrono::steady_clock::duration took {};
};

// Starts the zippers, at most `jobs` at once (0: no limit), waits for every one and hears
// SIGINT, SIGTERM and SIGHUP: the running zippers are then asked to stop (SIGTERM) and no more
// start; a second SIGINT ends the process at once with status 130. The handlers it replaced are
// given back when run() returns. A path that begins with '-' reaches the zipper as "./-...".
class ZipperRun {
public:
    ZipperRun(std::string zipper, int jobs);

    // Called as each row ends, in the order they end; rows left waiting by a stop end last.
    std::function<void(const RowJob&, const RowEnd&)> onEnd;
    // Called about five times a second while zippers run, and after every start or end.
    std::function<void()> onTick;
    bool ticking = false;

    // Runs the rows (in row order); returns the signal that stopped the run, or 0.
    int run(const std::vector<RowJob>& rows);

    int started() const { return started_; }
    int ended() const { return ended_; }
    // The rows running now.
    std::vector<const RowJob*> running() const;
    // Their process ids, in the order of running().
    std::vector<pid_t> runningPids() const;

private:
    struct Slot;
    struct Round;
    std::string zipper_;
    int jobs_;
    int started_ = 0;
    int ended_ = 0;
    std::vector<Slot*> slots_;
};

}  // namespace unattended
