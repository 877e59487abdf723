#include "common/QuarnoApplication.h"
#include "platform/LoadedForms.h"
#include "platform/SessionSignals.h"
#include "quarno_version.h"
#include "workbench/FQuarnoMain.h"

#include <QPointer>

int main(int argc, char** argv)
{
    QuarnoApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(QUARNO_TITLE));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2").arg(QUARNO_VERSION_MAJOR).arg(QUARNO_VERSION_MINOR));
    QGuiApplication::setDesktopFileName(QStringLiteral(QUARNO_APP_ID));
    QApplication::setWindowIcon(FQuarnoMain::programIcon());

    // The window deletes itself when every window is unloaded; the pointer follows that.
    QPointer<FQuarnoMain> main = new FQuarnoMain;
    platform::SessionSignals session;
    QObject::connect(&session, &platform::SessionSignals::sessionEnding, main.data(), [&main] {
        if (main)
            main->close();
    });
    if (!main->Load())
        return 0;
    const int rc = QApplication::exec();
    delete main.data();
    return rc;
}
