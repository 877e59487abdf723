/*
 * Waits while keeping Qt's events served, and answers two questions about months by building date
 * text for platform::dateFromText to read. The work runs in steps of a Guarded that carries a
 * location text, and the month functions set their result before the first step.
 */
#include "common/DateHelpers.h"

#include "common/ErrorReport.h"
#include "platform/DateText.h"
#include "platform/Failure.h"
#include "platform/OsFacts.h"

#include <QCoreApplication>
#include <QDate>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace stdBGenlCommon {
namespace {

QDate convertDate(const QString& text)
{
    const auto d = platform::dateFromText(text);
    if (!d)
        throw platform::Failure(platform::err::TypeMismatch);
    return *d;
}

}  // namespace

void WaitTicks(int32_t ticks)
{
    Guarded g(QStringLiteral("stdBGenlCommon.WaitTicks"));
    g.step([&] {
        if (ticks <= 0)
            return;
        // Elapsed time as an unsigned difference stays right across the counter's wrap. The
        // counter moves in whole milliseconds, so one more tick makes the wait never short.
        const uint32_t start = platform::GetTickCount();
        const auto wanted = static_cast<uint32_t>(ticks);
        for (;;) {
            const uint32_t elapsed = platform::GetTickCount() - start;
            if (elapsed > wanted)
                return;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Sleeps at most 2 ms at a time, so events are soon served again; elapsed is no more
            // than wanted here, so the subtraction cannot wrap.
            QThread::msleep(std::min<uint32_t>(wanted - elapsed, 2));
        }
    });
}

int16_t GetDaysInMonth(int16_t number, const QString& monthText)
{
    int16_t result = 27;
    Guarded g(QStringLiteral("stdBGenlCommon.GetDaysInMonth"));
    QDate start = platform::zeroDate();
    QDate probe = platform::zeroDate();
    const QString text = QString::number(number) + QLatin1Char(' ') + monthText;
    g.step([&] { start = convertDate(text); });
    g.step([&] { probe = convertDate(text); });
    g.step([&] {
        // The count is right only if start is the first of a month. From 1 January, probe goes to
        // day 29, 30, 31 and then 1 February, where result is 31; from 1 February 1997 the first
        // probe, 28 days on, is already in March.
        while (start.month() == probe.month()) {
            ++result;
            probe = start.addDays(result);
        }
    });
    return result;
}

int16_t GetMonthNumber(const QString& monthText)
{
    int16_t result = 0;
    Guarded g(QStringLiteral("BstdGeneralCommon.GetMonthNumber"));
    g.step([&] {
        if (platform::isNumericText(monthText)) {
            // The parse only checks the text; the month comes from the rounded number. The 15th
            // exists in every month, so the day never spoils the date.
            if (platform::dateFromText(QStringLiteral("1997 ") + monthText + QStringLiteral(" 15"))) {
                const double m = std::nearbyint(monthText.trimmed().toDouble());
                result = static_cast<int16_t>(QDate(1997, static_cast<int>(m), 15).month());
            }
        } else if (const auto d = platform::dateFromText(QStringLiteral("15 ") + monthText + QStringLiteral(" 1997"))) {
            result = static_cast<int16_t>(d->month());
        }
    });
    return result;
}

}  // namespace stdBGenlCommon
