#include "compress/CoreTokens.h"

#include "posix/RuntimeFolder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pkzip {

CoreTokens::CoreTokens(const std::string& folder, unsigned count)
    : tokens_(count ? count : 1),
      held_(tokens_.size(), 0),
      start_(static_cast<unsigned>(::getpid()) % static_cast<unsigned>(tokens_.size()))
{
    if (folder.empty())
        return;
    // Someone else's folder, or one others may write to, could hold planted or
    // forever-locked files: then we simply do not share.
    if (!quarno::posix::ensurePrivateFolder(folder))
        return;
    struct stat st {};
    for (size_t i = 0; i < tokens_.size(); ++i) {
        tokens_[i] = quarno::posix::LockFile(folder + "/core-" + std::to_string(i));
        if (!tokens_[i].valid()) {
            for (size_t j = 0; j < i; ++j)
                tokens_[j] = {};
            return;
        }
    }
    shared_ = true;
    waitMark_ = quarno::posix::LockFile(folder + "/waiting");
    waitProbe_ = quarno::posix::LockFile(folder + "/waiting");
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // Waiting zippers sleep on the FIFO instead of asking every few milliseconds.
    const std::string fifo = folder + "/turns";
    if (::mkfifo(fifo.c_str(), 0600) != 0 && errno != EEXIST)
        return;
    Fd line(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (line.valid() && ::fstat(line.get(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == ::geteuid()
        && !(st.st_mode & 077))
        line_ = std::move(line);
}

void CoreTokens::awaitTurn(std::chrono::milliseconds most)
{
    pollfd p[2] = {{wake_.get(), POLLIN, 0}, {line_.get(), POLLIN, 0}};
    const int n = line_.valid() ? 2 : 1;
    const auto ms = static_cast<int>(line_.valid() ? most.count() : std::min<long>(most.count(), 3));
    // Never waited for: a holder stopped in the middle of its probe would stop every waiter.
    const bool marked = waitMark_.valid() && waitMark_.tryLockShared();
    const int ready = ::poll(p, static_cast<nfds_t>(n), ms);
    if (marked)
        waitMark_.unlock();
    if (ready <= 0)
        return;
    char drain[256];
    for (int i = 0; i < n; ++i)
        if (p[i].revents & POLLIN)
            while (::read(p[i].fd, drain, sizeof drain) > 0) {}
}

bool CoreTokens::othersWaiting()
{
    if (!waitProbe_.valid() || !waitMark_.valid() || !waitProbe_.tryLock())
        return true;
    waitProbe_.unlock();
    return false;
}

void CoreTokens::interrupt()
{
    const uint64_t one = 1;
    if (::write(wake_.get(), &one, sizeof one) != sizeof one) {
        // Already signalled (or no eventfd): the wait ends on its own soon.
    }
}

int CoreTokens::tryAcquire()
{
    std::lock_guard lk(m_);
    // Zippers start at different tokens, so they seldom try the same one first.
    for (size_t k = 0; k < tokens_.size(); ++k) {
        const size_t i = (start_ + k) % tokens_.size();
        if (held_[i] || (shared_ && !tokens_[i].tryLock()))
            continue;
        held_[i] = 1;
        if (shared_) {
            const uint64_t stamp = (static_cast<uint64_t>(::getpid()) << 32) | (++taken_ & 0xFFFFFFFFu);
            if (::pwrite(tokens_[i].fd(), &stamp, sizeof stamp, 0) != sizeof stamp) {
                // Only a hint for waiting zippers.
            }
        }
        return static_cast<int>(i);
    }
    return -1;
}

void CoreTokens::release(int token)
{
    std::lock_guard lk(m_);
    const auto i = static_cast<size_t>(token);
    if (shared_) {
        tokens_[i].unlock();
        if (line_.valid() && ::write(line_.get(), "t", 1) != 1) {
            // A full line already wakes whoever waits.
        }
    }
    held_[i] = 0;
}

std::vector<uint64_t> CoreTokens::stamps()
{
    std::vector<uint64_t> s(tokens_.size(), 0);
    for (size_t i = 0; shared_ && i < tokens_.size(); ++i)
        if (::pread(tokens_[i].fd(), &s[i], sizeof s[i], 0) != sizeof s[i])
            s[i] = 0;
    return s;
}

std::string CoreTokens::defaultFolder() { return quarno::posix::zipperMeetingFolder(); }

}  // namespace pkzip
