/*
 * Turns exceptions into a code and a description, counts them, and shows the first three in
 * message boxes. The count and the application facts live in the current CommonState, so all
 * callers share one limit. InitCommon fills the facts and gives the message boxes their caption.
 */
#include "common/ErrorReport.h"

#include "common/CommonState.h"
#include "platform/Failure.h"
#include "platform/MessageBox.h"
#include "quarno_version.h"

#include <limits>

namespace stdBGenlCommon {
namespace {
constexpr int32_t kReportLimit = 3;
}  // namespace

const AppFacts& App() { return CommonState::current().app; }

void InitCommon()
{
    AppFacts& app = CommonState::current().app;
    Guarded g(QStringLiteral("stdBGenlCommon.InitCommon"));
    g.step([&] {
        app.title = QStringLiteral(QUARNO_TITLE);
        platform::setMessageCaption(app.title);
    });
    g.step([&] { app.copyright = QStringLiteral(QUARNO_COPYRIGHT); });
    g.step([&] { app.minor = QUARNO_VERSION_MINOR; });
    g.step([&] { app.major = QUARNO_VERSION_MAJOR; });
}

QString eventLoopLocation() { return QStringLiteral("Quarno.EventLoop"); }

int32_t reportCount() { return CommonState::current().reportCount; }

// A code out of range becomes 32767 instead of wrapping: 66018 cast straight to 16 bits would be
// 482 and pass for a printing error.
int16_t narrowCode(int32_t code)
{
    if (code < std::numeric_limits<int16_t>::min() || code > std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(code);
}

// Returns true only for a printing code within the limit, even if its box failed to show; from the
// fourth report on, errors are only counted and the answer is false.
bool ReportError(const QString& location, int16_t code, const QString& description)
{
    int32_t& count = CommonState::current().reportCount;
    // Stops at the largest value: a count wrapped to negative would bring the boxes back.
    if (count < std::numeric_limits<int32_t>::max())
        ++count;
    if (count > kReportLimit)
        return false;
    const bool printing = code == 482 || code == 483 || code == 484;
    try {
        const QString crlf = QStringLiteral("\r\n");
        const QString text
            = (printing ? QStringLiteral("Unable to print.  Aborting printout.") : QStringLiteral("Error.")) + crlf
            + crlf + QStringLiteral("   Location:\t\t") + location + crlf + QStringLiteral("   Description:\t")
            + description + crlf + QStringLiteral("   Count:\t\t") + QString::number(count);
        platform::ShowMessage(text, platform::MsgLook::Plain);
    } catch (...) {
        try {
            platform::ShowMessage(QStringLiteral("Error in error handler."), platform::MsgLook::Plain);
        } catch (...) {  // nothing is left to tell the user with
        }
    }
    return printing;
}

// Call it only while an exception is being handled: the bare throw ends the program otherwise.
// std::bad_alloc is caught before its base std::exception, or running out of memory would be
// reported as an internal error.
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
