#include "window/WindowMode.h"

#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/Errors.h"
#include "base/Options.h"
#include "base/TestHooks.h"
#include "cli/Cli.h"
#include "posix/QtLocale.h"
#include "window/ProgressWindow.h"
#include "window/RunState.h"
#include "window/WindowSlot.h"

namespace pkzip {

namespace {

std::thread* g_worker = nullptr;
std::atomic<int> g_exitCode {kError};

// Qt's own messages would change what the zipper prints; a fatal one (no usable
// display after all) must not end the work half way: it waits for the worker
// and leaves with its exit code, as a run without a window would.
void qtMessage(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type != QtFatalMsg)
        return;
    if (g_worker && g_worker->joinable())
        g_worker->join();
    std::cout.flush();
    std::cerr.flush();
    ::_exit(g_exitCode.load());
}

void leave()
{
    std::cout.flush();
    std::cerr.flush();
    ::_exit(g_exitCode.load());
}

// The window thread talks to the display, and a display that takes the connection
// and never answers would hold it in a round trip for as long as the display lives.
// Once the work is done, a window thread that has not shown life for a while ends
// the process with the work's exit code, as a run without a window would.
class Watchdog {
public:
    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard lk(m_);
            over_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void beat() { beats_.fetch_add(1, std::memory_order_relaxed); }
    void workDone()
    {
        {
            std::lock_guard lk(m_);
            workDone_ = true;
        }
        cv_.notify_all();
    }

private:
    static constexpr auto kSilence = std::chrono::seconds(3);  // no display round trip takes this long
    static constexpr auto kTick = std::chrono::milliseconds(200);

    void watch()
    {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return workDone_ || over_; });
        uint64_t seen = beats_.load(std::memory_order_relaxed);
        auto since = std::chrono::steady_clock::now();
        while (!over_) {
            cv_.wait_for(lk, kTick);
            const uint64_t now = beats_.load(std::memory_order_relaxed);
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (!over_ && std::chrono::steady_clock::now() - since >= kSilence) {
                leave();
            }
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool workDone_ = false, over_ = false;
    std::atomic<uint64_t> beats_ {0};
    std::thread thread_;  // last: started once the rest is ready
};

}  // namespace

int runWithWindow(const char* program, const std::vector<std::string>& args, ShowState show)
{
    const Options opts = parseOptions(args);
    RunState state;
    // Without the threads a window needs, the run goes on without one.
    std::optional<Watchdog> watchdog;
    std::thread worker;
    try {
        watchdog.emplace();
        // The work starts at once and never waits for the window.
        worker = std::thread([&] {
            const int code = runCommandLine(args, std::cout, std::cerr, &state);
            g_exitCode = code;
            state.finish(code);
            watchdog->workDone();
        });
    } catch (const std::system_error&) {
        watchdog.reset();
        return runOnTerminal(args);
    }
    g_worker = &worker;
    qInstallMessageHandler(qtMessage);
    {
        // Only the program name: the zipper's arguments are not Qt's to interpret.
        int qtArgc = 1;
        char* qtArgv[] = {const_cast<char*>(program), nullptr};
        quarno::posix::QtUtf8Locale utf8;
        QApplication app(qtArgc, qtArgv);
        utf8.giveBack();
        const WindowSlot slot(WindowSlot::defaultFolder());  // only once there is a display to show it on
        ProgressWindow window(state, QString::fromStdString(opts.archive));
        // Beside the starter's window, on its screen.
        window.placeAtSlot(slot.index(), qEnvironmentVariable(kScreenVariable));
        if (show == ShowState::Minimized) {
            window.showMinimized();
        } else {
            window.show();
        }
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { watchdog->beat(); });
        heartbeat.start(200);
        if (const std::optional<int>& ms = testHooks().closeWindowMs)
            QTimer::singleShot(*ms, &window, &QWidget::close);
        QApplication::exec();
        // A closed window leaves the work to finish on its own.
        worker.join();
    }
    g_worker = nullptr;
    return g_exitCode.load();
}

}  // namespace pkzip
