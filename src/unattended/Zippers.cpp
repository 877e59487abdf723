#include "unattended/Zippers.h"

#include "pkzip/Contract.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace unattended {
namespace {

// Read end and write end of the pipe that wakes the loop: a signal arriving just before poll
// leaves a byte there, so poll returns at once instead of sleeping through it.
int g_wake[2] = {-1, -1};
volatile std::sig_atomic_t g_stopSignal = 0;

void onSignal(int sig)
{
    // The write below may change errno under the code that was interrupted, so it is put back at
    // the end.
    const int saved = errno;
    if (sig != SIGCHLD) {
        // Any earlier stop signal counts: SIGTERM followed by SIGINT also leaves here, with 128 +
        // 2 = 130. Otherwise the first signal is kept and becomes the result of the run.
        if (sig == SIGINT && g_stopSignal != 0)
            ::_exit(128 + SIGINT);
        if (g_stopSignal == 0)
            g_stopSignal = sig;
    }
    const char byte = 0;
    (void)!::write(g_wake[1], &byte, 1);
    errno = saved;
}

// What the run hears while it lasts: the wake-up pipe the handler writes to, and the handlers
// it replaced, given back at its end, so a process can run zippers more than once.
class StopSignals {
public:
    StopSignals()
    {
        if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        g_stopSignal = 0;
        try {
            for (const int sig : kSignals)
                hear(sig);
        } catch (...) {
            restore();
            throw;
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals() { restore(); }

    // Empties the pipe: each byte only said that something happened.
    static void drain()
    {
        char sink[64];
        while (::read(g_wake[0], sink, sizeof sink) > 0) {}
    }

private:
    // SIGHUP: the terminal closed, a stop like any other.
    static constexpr int kSignals[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP};

    // A signal that the caller ignores (nohup, a background job) stays ignored.
    void hear(int sig)
    {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0)
            throw std::runtime_error(std::string("cannot ask for signal ") + ::strsignal(sig) + ": "
                                     + std::strerror(errno));
        if (sig != SIGCHLD && old.sa_handler == SIG_IGN)
            return;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        ::sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART | (sig == SIGCHLD ? SA_NOCLDSTOP : 0);
        if (::sigaction(sig, &sa, nullptr) != 0)
            throw std::runtime_error(std::string("cannot hear signal ") + ::strsignal(sig) + ": "
                                     + std::strerror(errno));
        replaced_.push_back({sig, old});
    }
    void restore()
    {
        for (const auto& [sig, old] : replaced_)
            (void)::sigaction(sig, &old, nullptr);  // an action read back is always valid
        replaced_.clear();
        for (int& fd : g_wake) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

    std::vector<std::pair<int, struct sigaction>> replaced_;
};

// The descriptor the zipper finds its status pipe on, named to it in the environment.
constexpr int kStatusFd = 3;
// Lives as long as the process because the environment handed to each zipper points into it.
const std::string kStatusEntry = std::string(pkzip::kStatusFdVariable) + "=" + std::to_string(kStatusFd);

// The zipper gets the environment as the user set it, except the request for a window and its
// screen (an unattended run wants its plain command-line behaviour) and with our status descriptor.
std::vector<char*> zipperEnvironment()
{
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        if (!pkzip::isStarterEntry(*e))
            env.push_back(*e);
    env.push_back(const_cast<char*>(kStatusEntry.c_str()));
    env.push_back(nullptr);
    return env;
}

// A pipe whose write end is not the descriptor it is to become in the zipper.
bool statusPipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Read once the zipper ended: never waited for.
    if (::fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0) {
        const int saved = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        errno = saved;
        return false;
    }
    if (fds[1] == kStatusFd) {
        const int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kStatusFd + 1);
        ::close(fds[1]);
        if (moved < 0) {
            ::close(fds[0]);
            return false;
        }
        fds[1] = moved;
    }
    return true;
}

constexpr size_t kKeptLines = 10;
constexpr size_t kLongestLine = 2000;

}  // namespace

// State of one zipper from start to finish. A descriptor of -1 means not open, which is what keeps
// the close functions from closing twice.
struct ZipperRun::Slot {
    const RowJob* job = nullptr;
    pid_t pid = -1;
    int out = -1;
    int status = -1;  // the read end of the zipper's status pipe
    std::string partial;
    RowEnd end;
    std::chrono::steady_clock::time_point since;

    void line(std::string text)
    {
        // The first ten lines are kept; an eleventh only raises the counter, so a talkative zipper
        // cannot fill memory.
        if (end.messages.size() >= kKeptLines) {
            ++end.moreMessages;
            return;
        }
        if (text.size() > kLongestLine)
            text = text.substr(0, kLongestLine) + "...";
        end.messages.push_back(std::move(text));
    }
    // Reads what the zipper wrote; false once its end of the pipe is closed.
    bool drain()
    {
        // Reads until the pipe is empty for now (true) or at its end or broken (false). A piece
        // without a newline waits in partial for the next read.
        char buf[8192];
        for (;;) {
            const ssize_t n = ::read(out, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            partial.append(buf, static_cast<size_t>(n));
            size_t from = 0;
            for (size_t nl; (nl = partial.find('\n', from)) != std::string::npos; from = nl + 1)
                line(partial.substr(from, nl - from));
            partial.erase(0, from);
            // A line without an end is cut rather than held whole.
            if (partial.size() > kLongestLine) {
                // With 2500 bytes and no newline yet, line() keeps 2000 and adds "...", the other
                // 500 are dropped, and what comes next counts as a new line.
                line(partial);
                partial.clear();
            }
        }
    }
    // What the zipper left in its status pipe: it wrote before it ended, so nothing is awaited;
    // whatever it started and left running keeps no say.
    void readStatus()
    {
        if (status < 0)
            return;
        char buf[64];
        ssize_t n;
        // The read end does not block: if a leftover process still holds the write end and nothing
        // was written, the read fails and the outcome is None.
        while ((n = ::read(status, buf, sizeof buf)) < 0 && errno == EINTR) {}
        const pkzip::Outcome outcome
            = n > 0 ? pkzip::outcomeOf(std::string_view(buf, static_cast<size_t>(n))) : pkzip::Outcome::None;
        end.unchanged = outcome == pkzip::Outcome::Unchanged;
        ::close(status);
        status = -1;
    }
    void closeOutput()
    {
        if (out >= 0) {
            // Output may have arrived between the last poll and the reaping of the process, so the
            // pipe is read once more before it is closed.
            drain();
            if (!partial.empty())
                line(std::exchange(partial, {}));
            ::close(out);
            out = -1;
        }
    }
};

ZipperRun::ZipperRun(std::string zipper, int jobs) : zipper_(std::move(zipper)), jobs_(jobs) {}

std::vector<const RowJob*> ZipperRun::running() const
{
    std::vector<const RowJob*> r;
    for (const Slot* s : slots_)
        r.push_back(s->job);
    return r;
}

std::vector<pid_t> ZipperRun::runningPids() const
{
    std::vector<pid_t> r;
    for (const Slot* s : slots_)
        r.push_back(s->pid);
    return r;
}

namespace {

// Starts one zipper on the row's paths, its output on `out` and its status on kStatusFd; 0, or
// the error of the first call that failed.
int spawnZipper(const std::string& zipperPath, const RowJob& job, int out, int status, const std::vector<char*>& env,
                pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    if (const int rc = posix_spawn_file_actions_init(&actions))
        return rc;
    posix_spawnattr_t attr;
    if (const int rc = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    // A group of its own: the stop request reaches what the zipper started too, and a
    // Ctrl+C on the terminal reaches only this run, which asks each zipper in turn.
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    sigaddset(&reset, SIGPIPE);
    sigaddset(&reset, SIGTERM);
    int rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (const auto& [from, to] : {std::pair {out, STDOUT_FILENO}, {out, STDERR_FILENO}, {status, kStatusFd}})
        if (rc == 0)
            rc = posix_spawn_file_actions_adddup2(&actions, from, to);
    if (rc == 0)
        rc = posix_spawnattr_setpgroup(&attr, 0);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attr, &reset);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc == 0) {
        std::string zipper = zipperPath, dest = pkzip::pathArgument(job.destination),
                    source = pkzip::pathArgument(job.source);
        char* argv[] = {zipper.data(), dest.data(), source.data(), nullptr};
        rc = ::posix_spawn(&pid, zipper.c_str(), &actions, &attr, argv, env.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace

// One call of run(): the rows still waiting, the archives being written, and every slot.
struct ZipperRun::Round {
    ZipperRun& run;
    std::vector<const RowJob*> waiting;
    std::vector<std::string> busyArchives;
    std::vector<std::unique_ptr<Slot>> all;
    const std::vector<char*> env = zipperEnvironment();
    bool stopSent = false;

    bool busy(const std::string& archive) const
    {
        return std::find(busyArchives.begin(), busyArchives.end(), archive) != busyArchives.end();
    }

    void finish(Slot* s)
    {
        s->closeOutput();
        s->readStatus();
        s->end.took = std::chrono::steady_clock::now() - s->since;
        std::erase(run.slots_, s);
        if (const auto it = std::find(busyArchives.begin(), busyArchives.end(), s->job->archive);
            it != busyArchives.end())
            busyArchives.erase(it);
        ++run.ended_;
        if (run.onEnd)
            run.onEnd(*s->job, s->end);
    }

    void notStarted(Slot* s, int error)
    {
        s->end.kind = RowEnd::Kind::NotStarted;
        s->end.code = error;
        finish(s);
    }

    void start(const RowJob* job)
    {
        all.push_back(std::make_unique<Slot>());
        Slot* s = all.back().get();
        s->job = job;
        s->since = std::chrono::steady_clock::now();
        ++run.started_;
        run.slots_.push_back(s);
        busyArchives.push_back(job->archive);
        int fds[2], status[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return notStarted(s, errno);
        // Non-blocking, or one quiet zipper would hold the loop in drain().
        if (::fcntl(fds[0], F_SETFL, O_NONBLOCK) != 0 || !statusPipe(status)) {
            const int error = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            return notStarted(s, error);
        }
        const int rc = spawnZipper(run.zipper_, *job, fds[1], status[1], env, s->pid);
        ::close(fds[1]);
        ::close(status[1]);
        s->status = status[0];
        if (rc != 0) {
            ::close(fds[0]);
            return notStarted(s, rc);
        }
        s->out = fds[0];
    }

    // Starts every waiting row that may start now: a free place, and no row of its archive
    // running or waiting before it.
    void startReady()
    {
        std::vector<std::string> ahead;
        for (auto it = waiting.begin(); it != waiting.end();) {
            const RowJob* job = *it;
            const bool free = run.jobs_ == 0 || static_cast<int>(run.slots_.size()) < run.jobs_;
            if (free && !busy(job->archive) && std::find(ahead.begin(), ahead.end(), job->archive) == ahead.end()) {
                it = waiting.erase(it);
                start(job);
                if (run.onTick)
                    run.onTick();
            } else {
                ahead.push_back(job->archive);
                ++it;
            }
        }
    }

    // Asks every running zipper to stop and ends the rows that never started.
    void stop()
    {
        stopSent = true;
        for (Slot* s : run.slots_)
            if (::kill(-s->pid, SIGTERM) != 0 && errno != ESRCH)
                s->line(std::string("could not be asked to stop: ") + std::strerror(errno));
        for (const RowJob* job : waiting) {
            RowEnd never;
            never.kind = RowEnd::Kind::NeverStarted;
            if (run.onEnd)
                run.onEnd(*job, never);
        }
        waiting.clear();
    }

    // Until a zipper writes or ends, a signal comes, or the next tick is due.
    void wait()
    {
        std::vector<pollfd> fds;
        fds.push_back({g_wake[0], POLLIN, 0});
        for (Slot* s : run.slots_)
            if (s->out >= 0)
                fds.push_back({s->out, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), run.ticking ? 200 : -1) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("cannot wait for the zippers: ") + std::strerror(errno));
        StopSignals::drain();
        for (Slot* s : run.slots_)
            if (s->out >= 0 && !s->drain()) {
                ::close(s->out);
                s->out = -1;
            }
    }

    // Ends the rows whose zippers have ended.
    void reap()
    {
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0)
                return;
            const auto it
                = std::find_if(run.slots_.begin(), run.slots_.end(), [pid](const Slot* s) { return s->pid == pid; });
            if (it == run.slots_.end())
                continue;
            Slot* s = *it;
            const bool exited = WIFEXITED(status);
            s->end.code = exited ? WEXITSTATUS(status) : WTERMSIG(status);
            // A zipper that finished its archive before the request keeps its outcome.
            if (stopSent && !(exited && s->end.code == 0))
                s->end.kind = RowEnd::Kind::Stopped;
            else
                s->end.kind = exited ? RowEnd::Kind::Exited : RowEnd::Kind::Signalled;
            finish(s);
        }
    }
};

int ZipperRun::run(const std::vector<RowJob>& rows)
{
    const StopSignals signals;
    Round round {*this, {}, {}, {}};
    for (const RowJob& r : rows)
        round.waiting.push_back(&r);
    while (!round.waiting.empty() || !slots_.empty()) {
        if (g_stopSignal != 0 && !round.stopSent)
            round.stop();
        if (!round.stopSent)
            round.startReady();
        if (slots_.empty())
            continue;
        round.wait();
        round.reap();
        if (onTick)
            onTick();
    }
    return g_stopSignal;
}

}  // namespace unattended
