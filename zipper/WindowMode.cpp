#include "WindowMode.h"

#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "Cli.h"
#include "Errors.h"
#include "Options.h"
#include "ProgressWindow.h"
#include "RunState.h"
#include "WindowSlot.h"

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

}  // namespace

int runWithWindow(const char* program, const std::vector<std::string>& args, ShowState show)
{
    const Options opts = parseOptions(args);
    RunState state;
    // The work starts at once and never waits for the window.
    std::thread worker([&] {
        const int code = runCommandLine(args, std::cout, std::cerr, &state);
        g_exitCode = code;
        state.finish(code);
    });
    g_worker = &worker;
    qInstallMessageHandler(qtMessage);
    {
        // Only the program name: the zipper's arguments are not Qt's to interpret.
        int qtArgc = 1;
        char* qtArgv[] = {const_cast<char*>(program), nullptr};
        QApplication app(qtArgc, qtArgv);
        const WindowSlot slot(WindowSlot::defaultFolder());  // only once there is a display to show it on
        ProgressWindow window(state, QString::fromStdString(opts.archive));
        window.placeAtSlot(slot.index());
        if (show == ShowState::Minimized) {
            window.showMinimized();
        } else {
            window.show();
        }
        // Test hook: the window closes this many milliseconds after it was shown.
        if (const char* ms = std::getenv("PKZIP_TEST_CLOSE_WINDOW_MS"))
            QTimer::singleShot(std::atoi(ms), &window, &QWidget::close);
        QApplication::exec();
        // A closed window leaves the work to finish on its own.
        worker.join();
    }
    g_worker = nullptr;
    return g_exitCode.load();
}

}  // namespace pkzip
