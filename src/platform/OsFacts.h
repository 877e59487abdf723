#pragma once
#include <QString>

#include <cstdint>
#include <functional>

namespace platform {

// The folder separator of this platform ("/" here) and whether paths carry drive letters.
QChar folderSeparator();
bool hasDriveLetters();

// The closest real counterparts of the classic system folders, without a closing separator:
// the operating system's folder ("/usr") and its library folder ("/usr/lib").
// An empty text means the folder could not be found.
QString windowsDirectory();
QString systemDirectory();

// The kernel's version as the classic version record: major.minor and the NT platform id (2).
struct OsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platformId = 0;
};
constexpr uint32_t kPlatformWin32Windows = 1;
constexpr uint32_t kPlatformWin32NT = 2;
bool GetVersionEx(OsVersion& info);  // false when the version cannot be read

// Milliseconds from a monotonic clock, wrapping as a 32-bit counter does.
uint32_t GetTickCount();

// Test seams; an empty function restores the real source.
struct OsFactsOverride {
    std::function<QString()> windowsDirectory;
    std::function<QString()> systemDirectory;
    std::function<bool(OsVersion&)> version;
    std::function<uint32_t()> tickCount;
};
void setOsFactsOverride(OsFactsOverride o);

}  // namespace platform
