#include "common/QuarnoApplication.h"
#include "platform/LoadedForms.h"
#include "platform/MessageBox.h"
#include "platform/SessionSignals.h"
#include "platform/SingleInstance.h"
#include "posix/DisplayPlatform.h"
#include "posix/QtLocale.h"
#include "posix/RuntimeFolder.h"
#include "posix/TerminalText.h"
#include "quarno_version.h"
#include "settings/SettingsStore.h"
#include "unattended/UnattendedRun.h"
#include "workbench/AppContext.h"
#include "workbench/FQuarnoMain.h"
#include "workbench/OpenedPaths.h"

#include <QDir>
#include <QPointer>
#include <QStringDecoder>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {
enum class Request { Workbench, Help, Version };

// Only these two options are answered here; the window takes Qt's own options and nothing else.
Request requestOf(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "--")
            break;
        if (a == "-h" || a == "--help")
            return Request::Help;
        if (a == "-v" || a == "--version")
            return Request::Version;
    }
    return Request::Workbench;
}

// Qt's own options, which QApplication takes out of the arguments, each with one dash or two;
// those with a value take the next argument (or "=value" where Qt accepts that).
constexpr std::string_view kQtOptionsWithValue[] = {"platform",
                                                    "platformpluginpath",
                                                    "platformtheme",
                                                    "plugin",
                                                    "qwindowgeometry",
                                                    "qwindowtitle",
                                                    "qwindowicon",
                                                    "geometry",
                                                    "title",
                                                    "icon",
                                                    "session",
                                                    "display",
                                                    "name",
                                                    "visual",
                                                    "style",
                                                    "stylesheet"};
constexpr std::string_view kQtFlags[] = {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"};
constexpr std::string_view kQtWithEquals[] = {"style", "stylesheet", "qmljsdebugger"};

// What the window is given: Qt's options, which QApplication takes itself, and folders or files
// to fill rows with (every other argument, and all after "--"). An unknown option (a mistyped
// --list too) must not open the window unasked: it is the problem, and nothing else counts.
struct WindowArguments {
    std::string problem;
    std::vector<std::string> paths;
};

WindowArguments windowArguments(int argc, char** argv)
{
    using quarno::posix::quotedName;
    WindowArguments w;
    for (int i = 1; i < argc; ++i) {
        std::string_view a(argv[i]);
        if (a == "--") {
            for (++i; i < argc; ++i)
                w.paths.emplace_back(argv[i]);
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            w.paths.emplace_back(a);
            continue;
        }
        const std::string_view name = a.substr(a[1] == '-' ? 2 : 1);
        const auto among = [&](const auto& list, std::string_view n) {
            for (const std::string_view o : list)
                if (n == o)
                    return true;
            return false;
        };
        const size_t eq = name.find('=');
        if (eq != std::string_view::npos && among(kQtWithEquals, name.substr(0, eq)))
            continue;
        if (among(kQtFlags, name))
            continue;
        if (among(kQtOptionsWithValue, name)) {
            if (i + 1 >= argc) {
                w.problem = "the option " + quotedName(a) + " needs a value";
                return w;
            }
            ++i;
            continue;
        }
        w.problem = "unknown option " + quotedName(a);
        return w;
    }
    return w;
}

// The paths as the window takes them, made whole against this process's folder before a running
// window (which has a folder of its own) gets them; a name that no text can hold is told instead.
void resolvePaths(const std::vector<std::string>& arguments, QStringList& paths, QStringList& refused)
{
    const QString cwd = QDir::currentPath();
    for (const std::string& a : arguments) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(QByteArrayView(a.data(), static_cast<qsizetype>(a.size())));
        if (utf8.hasError() || text.isEmpty()) {
            refused << QStringLiteral("%1: its name is not UTF-8, which Quarno's fields cannot hold")
                           .arg(QString::fromStdString(quarno::posix::shownName(a)));
            continue;
        }
        if (!text.startsWith(QLatin1Char('/')) && cwd.isEmpty()) {
            refused << QStringLiteral("%1 cannot be found: the folder Quarno was started in is gone").arg(text);
            continue;
        }
        paths << openedPaths::absoluteArgument(cwd, text);
    }
}

// Answered before any application object exists, so no display is needed.
// A failed write (a full disk, a closed pipe) is a failure, said on standard error.
int answer(Request r)
{
    if (r == Request::Version)
        std::printf("%s %d.%d.%d\n", QUARNO_TITLE, QUARNO_VERSION_MAJOR, QUARNO_VERSION_MINOR, QUARNO_REVISION);
    else
        std::printf("Usage: quarno [options] [FOLDER|FILE]...\n"
                    "%s: %s.\n"
                    "Opens a window of twenty rows, each pairing a source pattern with a destination ZIP;\n"
                    "each row is zipped by the command-line zipper PKZIP.EXE, found beside the program\n"
                    "unless another path is entered. The rows are kept in\n"
                    "$XDG_CONFIG_HOME/Quarno/Quarno.ini (~/.config/Quarno/Quarno.ini by default).\n"
                    "Each FOLDER fills the next empty row: source FOLDER/*.*, destination FOLDER.zip beside\n"
                    "it, ticked (a FILE: the file, and its name with .zip); what is not a folder or file\n"
                    "is named in a message. Folders dropped from a file manager onto the rows do the same.\n"
                    "A second start on the same settings brings the running window forward, hands it\n"
                    "its folders, and exits.\n"
                    "\n"
                    "Options:\n"
                    "  -h, --help        show this help and exit\n"
                    "  -v, --version     show the version and exit\n"
                    "\n"
                    "Without the window (no display needed, for a timer or cron):\n"
                    "  --zip-selected    zip every ticked row and wait for each zipper\n"
                    "  --zip-rows LIST   zip the rows of LIST (such as 1,3,5-8), ticked or not\n"
                    "  --jobs N          run at most N zippers at once (default: every row at once)\n"
                    "  --list            show the twenty rows and the zipper, and exit\n"
                    "  --zip-each FOLDER...\n"
                    "                    zip each folder's files into FOLDER.zip beside it, without the rows\n"
                    "                    (the zipper beside the program; the settings are not read)\n"
                    "  --into DIR        with --zip-each: put every archive into DIR instead\n"
                    "These only read the settings file, so the window may be open meanwhile. One line is\n"
                    "written per row (or folder) as it ends, then the counts; rows that name the same\n"
                    "archive run one after the other. Exit status: 0 every row zipped or unchanged, 1 a\n"
                    "row failed or the report could not be written, 2 a usage or settings error, 129, 130\n"
                    "or 143 when stopped by SIGHUP, SIGINT or SIGTERM.\n"
                    "\n"
                    "The window also takes Qt's own options, such as -platform NAME or -style NAME.\n",
                    QUARNO_TITLE, QUARNO_COMMENTS);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int err = errno;
    std::fprintf(stderr, "%s: the %s could not be written to standard output: %s\n", QUARNO_TITLE,
                 r == Request::Version ? "version" : "help", std::strerror(err));
    return 1;
}

// Qt's X11 plugin ends the process with exit() when the connection to the display breaks (the
// server died, the session was cut off): no shutdown runs then, but exit handlers do, on the
// thread of the window, with the window whole. The pointer is main()'s own, alive until exec()
// returns.
QPointer<FQuarnoMain>* g_window = nullptr;

void saveRowsAtExit()
{
    if (g_window && *g_window)
        (*g_window)->SaveRowsBeforeExit();
}

// Qt refuses to start without a usable display by naming its plugins and suggesting a reinstall,
// then aborting; what the user needs to hear is which display could not be used.
QtMessageHandler g_qtMessages = nullptr;
quarno::posix::DisplayEnvironment g_userDisplays;

std::string shown(const std::string& value)
{
    return value.empty() ? std::string("not set") : quarno::posix::shownName(value);
}

void startupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        g_qtMessages(type, context, text);
        return;
    }
    std::fprintf(stderr,
                 "%s: no display could be used (DISPLAY %s, WAYLAND_DISPLAY %s, QT_QPA_PLATFORM %s). Start it in a "
                 "desktop session, or set DISPLAY or WAYLAND_DISPLAY to a display that is running.\n",
                 QUARNO_TITLE, shown(g_userDisplays.display).c_str(), shown(g_userDisplays.waylandDisplay).c_str(),
                 shown(g_userDisplays.qpaPlatform).c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void tell(const QStringList& problems)
{
    for (const QString& p : problems)
        std::fprintf(stderr, "%s: %s\n", QUARNO_TITLE, quarno::posix::shownLine(p.toStdString()).c_str());
}
}  // namespace

int main(int argc, char** argv)
{
    if (const Request r = requestOf(argc, argv); r != Request::Workbench)
        return answer(r);
    // Built before the application object and so destroyed after it: whatever runs while that
    // object goes away still finds it.
    AppContext context;
    if (unattended::requested(argc, argv))
        return unattended::run(argc, argv);
    const WindowArguments arguments = windowArguments(argc, argv);
    if (!arguments.problem.empty()) {
        std::fprintf(stderr, "%s: %s (see quarno --help)\n", QUARNO_TITLE, arguments.problem.c_str());
        return 2;
    }
    // Placement works as designed only on X, which XWayland offers in most Wayland sessions.
    g_userDisplays = quarno::posix::currentDisplayEnvironment();
    const bool chosen = quarno::posix::chooseQtPlatform();
    g_qtMessages = qInstallMessageHandler(startupMessage);
    quarno::posix::QtRuntimeFolder runtime;
    quarno::posix::QtUtf8Locale utf8;
    QuarnoApplication app(argc, argv);
    runtime.giveBack();
    utf8.giveBack();
    qInstallMessageHandler(g_qtMessages);
    if (chosen)
        qunsetenv("QT_QPA_PLATFORM");  // the programs it starts make their own choice
    QApplication::setApplicationName(QStringLiteral(QUARNO_TITLE));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2").arg(QUARNO_VERSION_MAJOR).arg(QUARNO_VERSION_MINOR));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUARNO_APP_ID));
    QApplication::setWindowIcon(FQuarnoMain::programIcon());

    // A second start on the same settings brings the running window forward instead.
    const QString store = settings::settingsStoreIdentity(QStringLiteral(QUARNO_TITLE));
    platform::SingleInstance instance(store);
    QStringList paths, refused;
    resolvePaths(arguments.paths, paths, refused);
    instance.setHandOver(paths, refused);
    const platform::SingleInstance::Start started = instance.start();
    tell(instance.problems());
    if (started == platform::SingleInstance::Start::HandedOver)
        return 0;
    if (started != platform::SingleInstance::Start::Run) {
        platform::setMessageCaption(QStringLiteral(QUARNO_TITLE));
        platform::ShowMessage(
            started == platform::SingleInstance::Start::HeldElsewhere
                ? QStringLiteral("Quarno is already running with the settings file %1, and that window could not "
                                 "be brought forward. Close it before starting Quarno again.")
                      .arg(store)
                : QStringLiteral("Quarno cannot make sure that it is the only one running with the settings file "
                                 "%1, so it does not start.\r\n%2")
                      .arg(store, instance.problems().join(QStringLiteral("\r\n"))),
            platform::MsgLook::Exclamation);
        return 1;
    }

    // The window deletes itself when every window is unloaded; the pointer follows that.
    QPointer<FQuarnoMain> main = new FQuarnoMain;
    QObject::connect(&instance, &platform::SingleInstance::activationRequested, main.data(), [&main] {
        if (main)
            main->BringToFront();
    });
    // Queued: the message about what was not added must not run inside the socket's own signal.
    QObject::connect(
        &instance, &platform::SingleInstance::openRequested, main.data(),
        [&main](const QStringList& handed, const QStringList& notTaken) {
            if (main)
                main->OpenPaths(handed, notTaken);
        },
        Qt::QueuedConnection);
    platform::SessionSignals session;
    QObject::connect(&session, &platform::SessionSignals::sessionEnding, main.data(), [&main] {
        if (main)
            main->EndSession();
    });
    if (!main->Load())
        return 0;
    main->OpenPaths(paths, refused);
    g_window = &main;
    std::atexit(saveRowsAtExit);
    const int rc = QApplication::exec();
    g_window = nullptr;
    delete main.data();
    return rc;
}
