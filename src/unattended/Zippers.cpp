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

extern char** environ;

namespace unattended {
namespace {

int g_wake[2] = {-1, -1};
volatile std::sig_atomic_t g_stopSignal = 0;

void onSignal(int sig)
{
    const int saved = errno;
    if (sig != SIGCHLD) {
        if (sig == SIGINT && g_stopSignal != 0)
            ::_exit(128 + SIGINT);
        if (g_stopSignal == 0)
            g_stopSignal = sig;
    }
    const char byte = 0;
    (void)!::write(g_wake[1], &byte, 1);
    errno = saved;
}

// A signal that the caller ignores (nohup, a background job) stays ignored.
void hear(int sig)
{
    struct sigaction old {};
    if (sig != SIGCHLD && ::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | (sig == SIGCHLD ? SA_NOCLDSTOP : 0);
    ::sigaction(sig, &sa, nullptr);
}

// The descriptor the zipper finds its status pipe on, named to it in the environment.
constexpr int kStatusFd = 3;
const std::string kStatusEntry = std::string(pkzip::kStatusFdVariable) + "=" + std::to_string(kStatusFd);

// The zipper gets the environment as the user set it, except the request for a window and its
// screen (an unattended run wants its plain command-line behaviour) and with our status descriptor.
std::vector<char*> zipperEnvironment()
{
    std::vector<char*> env;
    const auto named = [](std::string_view entry, std::string_view variable) {
        return entry.size() > variable.size() && entry.substr(0, variable.size()) == variable
            && entry[variable.size()] == '=';
    };
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (named(entry, pkzip::kShowStateVariable) || named(entry, pkzip::kScreenVariable)
            || named(entry, pkzip::kStatusFdVariable))
            continue;
        env.push_back(*e);
    }
    env.push_back(const_cast<char*>(kStatusEntry.c_str()));
    env.push_back(nullptr);
    return env;
}

// A pipe whose write end is not the descriptor it is to become in the zipper.
bool statusPipe(int fds[2])
{
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    (void)::fcntl(fds[0], F_SETFL, O_NONBLOCK);  // read once the zipper ended: never waited for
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

int ZipperRun::run(const std::vector<RowJob>& rows)
{
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    hear(SIGCHLD);
    hear(SIGINT);
    hear(SIGTERM);
    hear(SIGHUP);  // the terminal closed: a stop like any other

    std::vector<std::unique_ptr<Slot>> all;
    std::vector<const RowJob*> waiting;
    for (const RowJob& r : rows)
        waiting.push_back(&r);
    std::vector<std::string> busyArchives;
    const auto busy = [&](const std::string& a) {
        return std::find(busyArchives.begin(), busyArchives.end(), a) != busyArchives.end();
    };
    const std::vector<char*> env = zipperEnvironment();
    bool stopSent = false;

    const auto finish = [&](Slot* s) {
        s->closeOutput();
        s->readStatus();
        s->end.took = std::chrono::steady_clock::now() - s->since;
        std::erase(slots_, s);
        if (const auto it = std::find(busyArchives.begin(), busyArchives.end(), s->job->archive);
            it != busyArchives.end())
            busyArchives.erase(it);
        ++ended_;
        if (onEnd)
            onEnd(*s->job, s->end);
    };

    const auto start = [&](const RowJob* job) {
        auto slot = std::make_unique<Slot>();
        Slot* s = slot.get();
        all.push_back(std::move(slot));
        s->job = job;
        s->since = std::chrono::steady_clock::now();
        ++started_;
        int fds[2], status[2];
        const bool piped = ::pipe2(fds, O_CLOEXEC) == 0;
        if (!piped || !statusPipe(status)) {
            s->end.kind = RowEnd::Kind::NotStarted;
            s->end.code = errno;
            if (piped) {
                ::close(fds[0]);
                ::close(fds[1]);
            }
            slots_.push_back(s);
            busyArchives.push_back(job->archive);
            finish(s);
            return;
        }
        (void)::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, status[1], kStatusFd);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // A group of its own: the stop request reaches what the zipper started too, and a
        // Ctrl+C on the terminal reaches only this run, which asks each zipper in turn.
        sigset_t none, reset;
        sigemptyset(&none);
        sigemptyset(&reset);
        sigaddset(&reset, SIGPIPE);
        sigaddset(&reset, SIGTERM);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &reset);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::string zipper = zipper_, dest = pkzip::pathArgument(job->destination),
                    source = pkzip::pathArgument(job->source);
        char* argv[] = {zipper.data(), dest.data(), source.data(), nullptr};
        const int rc = ::posix_spawn(&s->pid, zipper.c_str(), &actions, &attr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(fds[1]);
        ::close(status[1]);
        s->status = status[0];
        slots_.push_back(s);
        busyArchives.push_back(job->archive);
        if (rc != 0) {
            ::close(fds[0]);
            s->end.kind = RowEnd::Kind::NotStarted;
            s->end.code = rc;
            finish(s);
            return;
        }
        s->out = fds[0];
    };

    while (!waiting.empty() || !slots_.empty()) {
        if (g_stopSignal != 0 && !stopSent) {
            stopSent = true;
            for (Slot* s : slots_)
                ::kill(-s->pid, SIGTERM);
        }
        if (!stopSent) {
            std::vector<std::string> ahead;  // archives of rows still waiting before this one
            for (auto it = waiting.begin(); it != waiting.end();) {
                const RowJob* job = *it;
                const bool free = jobs_ == 0 || static_cast<int>(slots_.size()) < jobs_;
                if (free && !busy(job->archive) && std::find(ahead.begin(), ahead.end(), job->archive) == ahead.end()) {
                    it = waiting.erase(it);
                    start(job);
                    if (onTick)
                        onTick();
                } else {
                    ahead.push_back(job->archive);
                    ++it;
                }
            }
        } else {
            for (const RowJob* job : waiting) {
                RowEnd never;
                never.kind = RowEnd::Kind::NeverStarted;
                if (onEnd)
                    onEnd(*job, never);
            }
            waiting.clear();
        }
        if (slots_.empty())
            continue;

        std::vector<pollfd> fds;
        fds.push_back({g_wake[0], POLLIN, 0});
        for (Slot* s : slots_)
            if (s->out >= 0)
                fds.push_back({s->out, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), ticking ? 200 : -1) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("cannot wait for the zippers: ") + std::strerror(errno));
        char sink[64];
        while (::read(g_wake[0], sink, sizeof sink) > 0) {}
        for (Slot* s : slots_)
            if (s->out >= 0 && !s->drain()) {
                ::close(s->out);
                s->out = -1;
            }
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0)
                break;
            const auto it = std::find_if(slots_.begin(), slots_.end(), [pid](const Slot* s) { return s->pid == pid; });
            if (it == slots_.end())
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
        if (onTick)
            onTick();
    }
    return g_stopSignal;
}

}  // namespace unattended
