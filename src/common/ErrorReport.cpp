#include "common/ErrorReport.h"

#include "platform/Failure.h"
#include "platform/MessageBox.h"
#include "quarno_version.h"

#include <limits>

namespace stdBGenlCommon {
namespace {
AppFacts g_app;
int32_t g_reportCount = 0;
constexpr int32_t kReportLimit = 3;
}  // namespace

const AppFacts& App() { return g_app; }

void InitCommon()
{
    Guarded g(QStringLiteral("stdBGenlCommon.InitCommon"));
    g.step([] {
        g_app.title = QStringLiteral(QUARNO_TITLE);
        platform::setMessageCaption(g_app.title);
    });
    g.step([] { g_app.copyright = QStringLiteral(QUARNO_COPYRIGHT); });
    g.step([] { g_app.minor = QUARNO_VERSION_MINOR; });
    g.step([] { g_app.major = QUARNO_VERSION_MAJOR; });
}

QString eventLoopLocation() { return QStringLiteral("Quarno.EventLoop"); }

int32_t reportCount() { return g_reportCount; }
void resetReportCountForTests() { g_reportCount = 0; }

int16_t narrowCode(int32_t code)
{
    if (code < std::numeric_limits<int16_t>::min() || code > std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(code);
}

bool ReportError(const QString& location, int16_t code, const QString& description)
{
    if (g_reportCount < std::numeric_limits<int32_t>::max())
        ++g_reportCount;
    if (g_reportCount > kReportLimit)
        return false;
    const bool printing = code == 482 || code == 483 || code == 484;
    try {
        const QString crlf = QStringLiteral("\r\n");
        const QString text
            = (printing ? QStringLiteral("Unable to print.  Aborting printout.") : QStringLiteral("Error.")) + crlf
            + crlf + QStringLiteral("   Location:\t\t") + location + crlf + QStringLiteral("   Description:\t")
            + description + crlf + QStringLiteral("   Count:\t\t") + QString::number(g_reportCount);
        platform::ShowMessage(text, platform::MsgLook::Plain);
    } catch (...) {
        try {
            platform::ShowMessage(QStringLiteral("Error in error handler."), platform::MsgLook::Plain);
        } catch (...) {  // nothing is left to tell the user with
        }
    }
    return printing;
}

void reportCurrentException(const QString& location)
{
    try {
        throw;
    } catch (const platform::Failure& f) {
        ReportError(location, narrowCode(f.code()), f.description());
    } catch (const std::bad_alloc&) {
        ReportError(location, platform::err::OutOfMemory, platform::describeCode(platform::err::OutOfMemory));
    } catch (const std::exception& e) {
        ReportError(location, platform::err::InternalError, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ReportError(location, platform::err::InternalError, platform::describeCode(platform::err::InternalError));
    }
}

}  // namespace stdBGenlCommon
