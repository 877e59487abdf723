#pragma once
#include <QString>

namespace stdBGenlCommon {

// The system folders with one closing separator, or an empty text.
QString GetWindowsDir();
QString GetWindowsSysDir();
bool IsWindowsNT();

}  // namespace stdBGenlCommon
