#include "common/QuarnoApplication.h"
#include "platform/LoadedForms.h"
#include "platform/SessionSignals.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "quarno_version.h"
#include "workbench/FQuarnoMain.h"

#include <QPointer>

#include <cstdio>
#include <string_view>

namespace {
enum class Request { Workbench, Help, Version };

// Only these two options are answered; every other argument is left to Qt and then ignored,
// as the workbench always did.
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

// Answered before any application object exists, so no display is needed.
// A failed write (a full disk, a closed pipe) is a failure, not a silent success.
int answer(Request r)
{
    if (r == Request::Version)
        std::printf("%s %d.%d.%d\n", QUARNO_TITLE, QUARNO_VERSION_MAJOR, QUARNO_VERSION_MINOR, QUARNO_REVISION);
    else
        std::printf("Usage: quarno [options]\n"
                    "%s: %s.\n"
                    "Opens a window of twenty rows, each pairing a source pattern with a destination ZIP;\n"
                    "each row is zipped by the command-line zipper PKZIP.EXE, found beside the program\n"
                    "unless another path is entered. The rows are kept in\n"
                    "$XDG_CONFIG_HOME/Quarno/Quarno.ini (~/.config/Quarno/Quarno.ini by default).\n"
                    "A second start on the same settings brings the running window forward and exits.\n"
                    "\n"
                    "Options:\n"
                    "  -h, --help     show this help and exit\n"
                    "  -v, --version  show the version and exit\n"
                    "\n"
                    "Other arguments are ignored.\n",
                    QUARNO_TITLE, QUARNO_COMMENTS);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (const Request r = requestOf(argc, argv); r != Request::Workbench)
        return answer(r);
    QuarnoApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(QUARNO_TITLE));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2").arg(QUARNO_VERSION_MAJOR).arg(QUARNO_VERSION_MINOR));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUARNO_APP_ID));
    QApplication::setWindowIcon(FQuarnoMain::programIcon());

    // A second start on the same settings brings the running window forward instead.
    platform::SingleInstance instance(platform::settingsStoreIdentity(QStringLiteral(QUARNO_TITLE)));
    if (!instance.start())
        return 0;

    // The window deletes itself when every window is unloaded; the pointer follows that.
    QPointer<FQuarnoMain> main = new FQuarnoMain;
    QObject::connect(&instance, &platform::SingleInstance::activationRequested, main.data(), [&main] {
        if (main)
            main->BringToFront();
    });
    platform::SessionSignals session;
    QObject::connect(&session, &platform::SessionSignals::sessionEnding, main.data(), [&main] {
        if (main)
            main->EndSession();
    });
    if (!main->Load())
        return 0;
    const int rc = QApplication::exec();
    delete main.data();
    return rc;
}
