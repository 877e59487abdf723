#pragma once
#include <QDate>
#include <QString>
#include <optional>

namespace platform {

// Text-to-date conversion. Accepted texts are made of two or three parts separated by blanks,
// '-', '/', ',' or '.':
//   day month year     "15 March 1997", "15-mar-1997", "15 3 1997"
//   year month day     "1997 March 15", "1997-03-15", "1997 3 15"
//   month day year     "March 15, 1997"  (month by name only)
//   year month         "1997 February" (the first of the month)
//   month year         "February 1997" (the first of the month)
//   day month          "15 March" (the current year; month by name only)
// A month is a number 1 to 12, an English month name or its three-letter abbreviation
// ("Sept" too), in any case. A year has four digits. Anything else is not a date.
std::optional<QDate> dateFromText(const QString& text);

// The classic zero date, 30 December 1899.
QDate zeroDate();

// True when the text (blanks around it allowed) is a decimal number.
bool isNumericText(const QString& text);

}  // namespace platform
