#pragma once
#include <QDate>
#include <QString>

#include <cstdint>

namespace stdBGenlCommon {

// Folder texts end with the platform's folder separator.
void AddDirSep(QString& path);
// The part after the last folder separator (or drive colon where paths have drives).
QString GetFileName(const QString& path);
// The text up to its first NUL character.
QString StripTerminator(const QString& text);
// The system folders with one closing separator, or an empty text.
QString GetWindowsDir();
QString GetWindowsSysDir();
bool IsWindowsNT();
// Lets pending events run for the given number of milliseconds; ends even when the tick
// counter wraps during the wait.
void WaitTicks(int32_t ticks);
int16_t GetDaysInMonth(int16_t number, const QString& monthText);
int16_t GetMonthNumber(const QString& monthText);

}  // namespace stdBGenlCommon
