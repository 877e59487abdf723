#include "common/QuarnoApplication.h"

#include "common/ErrorReport.h"

QuarnoApplication::QuarnoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuarnoApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        stdBGenlCommon::reportCurrentException(stdBGenlCommon::eventLoopLocation());
        return false;
    }
}
