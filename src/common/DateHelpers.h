#pragma once
#include <QString>

#include <cstdint>

namespace stdBGenlCommon {

// Lets pending events run for the given number of milliseconds; ends even when the tick
// counter wraps during the wait.
void WaitTicks(int32_t ticks);
int16_t GetDaysInMonth(int16_t number, const QString& monthText);
int16_t GetMonthNumber(const QString& monthText);

}  // namespace stdBGenlCommon
