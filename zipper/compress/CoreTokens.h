#pragma once
// Core tokens shared by all zippers of one user, so that many zippers started at
// once take turns on the cores instead of all running at once. Token i is an
// flock on `core-<i>` in a private folder: the kernel drops it when its holder
// exits, however it ends, so a killed zipper never keeps one.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "posix/Fd.h"
#include "posix/LockFile.h"

namespace pkzip {

using quarno::posix::Fd;

class CoreTokens {
public:
    // `count` tokens in `folder` (created 0700). A folder that is not our own
    // and private, or cannot be made, leaves the tokens unshared: all ours.
    CoreTokens(const std::string& folder, unsigned count);
    CoreTokens(const CoreTokens&) = delete;
    CoreTokens& operator=(const CoreTokens&) = delete;

    // A free token, or -1 when other zippers (or our own threads) hold them all.
    int tryAcquire();
    // Who took each token last: unchanged for long while we wait, the holders are
    // stuck (stopped, or hung in a read) rather than taking turns.
    std::vector<uint64_t> stamps();
    // Gives the token back, and tells waiting zippers so.
    void release(int token);
    bool shared() const { return shared_; }
    // Sleeps until a zipper gives a token back, interrupt() is called, or `most`
    // has passed; without the shared wake-up line, a few milliseconds at most.
    void awaitTurn(std::chrono::milliseconds most);
    void interrupt();
    // Whether a zipper sleeps in awaitTurn() now, our own included; true when that
    // cannot be told.
    bool othersWaiting();

    // $XDG_RUNTIME_DIR/quarno, else /tmp/quarno-<uid>.
    static std::string defaultFolder();

private:
    std::mutex m_;
    std::vector<quarno::posix::LockFile> tokens_;
    Fd line_;  // a FIFO beside the tokens: a byte in it says a token was given back
    Fd wake_;  // eventfd: ends this process's own wait
    // `waiting`, held shared by every zipper in awaitTurn(); the probe, a second open
    // of it, asks for it exclusively.
    quarno::posix::LockFile waitMark_, waitProbe_;
    std::vector<char> held_;  // by a thread of this process: flock does not tell them apart
    unsigned start_ = 0;
    uint64_t taken_ = 0;
    bool shared_ = false;
};

}  // namespace pkzip
