/*
 * Free text is cut into two or three parts, and the parts are tried against a fixed series of day,
 * month and year patterns. The small helpers classify one part each, with 0 or -1 for no match,
 * and make() has the last word on whether the numbers form a real date.
 */
#include "platform/DateText.h"

#include <QRegularExpression>

namespace platform {
namespace {

int monthFromName(const QString& token)
{
    static const char* const names[] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};
    const QString t = token.toLower();
    if (t == QLatin1String("sept"))
        return 9;
    for (int i = 0; i < 12; ++i) {
        const QString full = QString::fromLatin1(names[i]);
        // Only the full name or exactly three letters match, which is why "sept" has its own test
        // above.
        if (t == full || (t.size() == 3 && full.startsWith(t)))
            return i + 1;
    }
    return 0;
}

bool allDigits(const QString& t)
{
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Number value of an all-digit token, or -1.
int number(const QString& t) { return allDigits(t) && t.size() <= 4 ? t.toInt() : -1; }
bool isYear(const QString& t) { return allDigits(t) && t.size() == 4; }

int month(const QString& t)
{
    if (allDigits(t)) {
        const int n = number(t);
        // Zero doubles as "not a month", so callers can test the result directly; "03" gives 3,
        // "13" and "003" give 0.
        return t.size() <= 2 && n >= 1 && n <= 12 ? n : 0;
    }
    return monthFromName(t);
}

std::optional<QDate> make(int y, int m, int d)
{
    const QDate date(y, m, d);
    // QDate rejects days such as 30 February; the year test also refuses four-digit texts like
    // "0099".
    if (!date.isValid() || y < 100)
        return std::nullopt;
    return date;
}

}  // namespace

QDate zeroDate() { return QDate(1899, 12, 30); }

bool isNumericText(const QString& text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

std::optional<QDate> dateFromText(const QString& text)
{
    static const QRegularExpression sep(QStringLiteral("[\\s\\-/,.]+"));
    const QStringList p = text.trimmed().split(sep, Qt::SkipEmptyParts);
    if (p.size() == 3) {
        if (isYear(p[0]) && month(p[1]) && allDigits(p[2]) && p[2].size() <= 2)
            return make(number(p[0]), month(p[1]), number(p[2]));
        // Day comes before month when both are numbers: "3 4 1997" is 3 April, and "3 15 1997"
        // matches no pattern.
        if (allDigits(p[0]) && p[0].size() <= 2 && month(p[1]) && isYear(p[2]))
            return make(number(p[2]), month(p[1]), number(p[0]));
        if (monthFromName(p[0]) && allDigits(p[1]) && p[1].size() <= 2 && isYear(p[2]))
            return make(number(p[2]), monthFromName(p[0]), number(p[1]));
        return std::nullopt;
    }
    if (p.size() == 2) {
        if (isYear(p[0]) && month(p[1]))
            return make(number(p[0]), month(p[1]), 1);
        if (month(p[0]) && isYear(p[1]))
            return make(number(p[1]), month(p[0]), 1);
        // The result depends on the day it is run: "29 February" is a date only in a leap year.
        if (allDigits(p[0]) && p[0].size() <= 2 && monthFromName(p[1]))
            return make(QDate::currentDate().year(), monthFromName(p[1]), number(p[0]));
    }
    return std::nullopt;
}

}  // namespace platform
