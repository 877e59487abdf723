/*
 * Gathers facts about the machine behind guarded calls, so that callers read plain values. The
 * constructor fills the fixed facts in separate steps, while memory, names and folders are fetched
 * anew at each call. Results start at 0 or empty and are assigned as the last act of a step, so a
 * step that throws leaves that default. Callers share one object through shared(), which
 * DialogsState keeps.
 */
#include "dialogs/stdCSystem.h"

#include "common/stdBGenlCommon.h"
#include "dialogs/DialogsState.h"
#include "platform/Failure.h"
#include "platform/OsFacts.h"

#include <climits>
#include <limits>
#include <memory>

using stdBGenlCommon::Guarded;

namespace {
int16_t toInt16(uint32_t value)
{
    // The largest value that passes is 32767; 32768 throws Overflow instead of wrapping to a
    // negative version number.
    if (value > static_cast<uint32_t>(std::numeric_limits<int16_t>::max()))
        throw platform::Failure(platform::err::Overflow);
    return static_cast<int16_t>(value);
}

platform::MemoryStatus readMemoryStatus()
{
    platform::MemoryStatus status;
    status.dwLength = 32;
    platform::GlobalMemoryStatus(status);
    return status;
}

// Room for the name: 80 as the classic call was given; host names reach HOST_NAME_MAX
// characters here, where the classic computer name never passed 15.
constexpr uint32_t kUserRoom = 80;
constexpr uint32_t kMachineRoom = HOST_NAME_MAX + 1;

QString readName(bool (*call)(char*, uint32_t&), uint32_t room)
{
    // One byte more than the call is told of, so a terminator after a full-length name still fits.
    // size goes in as the room and is read back as the length of the name; a failed call gives an
    // empty text.
    std::string buffer(room + 1, '\0');
    uint32_t size = room;
    if (!call(buffer.data(), size))
        return {};
    return QString::fromLocal8Bit(buffer.data(), static_cast<qsizetype>(size));
}
}  // namespace

stdCSystem::stdCSystem()
{
    Guarded g(QStringLiteral("stdCSystem.Class_Initialize"));
    g.step([&] {
        // The DOS version is derived from the kind of system, not asked for: the window shows 5.10
        // on the NT branch and 7.0 on the other.
        if (stdBGenlCommon::IsWindowsNT()) {
            dosMinor_ = 10;
            dosMajor_ = 5;
            mode_ = QStringLiteral("Windows NT");
        } else {
            dosMinor_ = 0;
            dosMajor_ = 7;
            mode_ = QStringLiteral("Windows 95");
        }
    });
    g.step([&] {
        isUnder32_ = true;
        hasCoprocessor_ = true;
        hasPaging_ = true;
    });
    g.step([&] {
        platform::GetSystemInfo(systemInfo_);
        processor_ = processorName(systemInfo_.processorType);
    });
    g.step([&] {
        platform::OsVersion version;
        // Without an answer both numbers stay 0. Major is converted before minor, so a minor that
        // overflows leaves major already set.
        if (!platform::GetVersionEx(version))
            return;
        winMajor_ = toInt16(version.major);
        winMinor_ = toInt16(version.minor);
    });
}

stdCSystem& stdCSystem::shared()
{
    // The slot belongs to the current DialogsState, so the instance lives as long as that slot
    // holds it; an emptied slot gets a new one at the next call.
    auto& slot = DialogsState::current().system;
    if (!slot)
        slot = std::make_unique<stdCSystem>();
    return *slot;
}

QString stdCSystem::processorName(uint32_t processorType)
{
    // Matches exact numbers only: 586 gives "586", while a type such as 8664 falls through to
    // "Unknown".
    switch (processorType) {
    case 386:
        return QStringLiteral("386");
    case 486:
        return QStringLiteral("486");
    case 586:
        return QStringLiteral("586");
    case 2000:
        return QStringLiteral("R2000");
    case 3000:
        return QStringLiteral("R3000");
    case 4000:
        return QStringLiteral("R4000");
    case 21064:
        return QStringLiteral("A21064");
    default:
        return QStringLiteral("Unknown");
    }
}

int64_t stdCSystem::FreeMemory() const
{
    int64_t result = 0;
    Guarded g(QStringLiteral("stdCSystem.FreeMemory"));
    // Divides before the cast, so the value is still unsigned; a remainder below 1024 bytes is
    // dropped, and 1,049,000 bytes give 1024.
    g.step([&] { result = static_cast<int64_t>(readMemoryStatus().availPhys / 1024); });
    return result;
}

// Shared by the three resource properties, which therefore report the same memory figure; location
// differs so that the guard carries the name of the property that was called.
int32_t stdCSystem::freePercent(const char* location) const
{
    int32_t result = 0;
    Guarded g(QString::fromLatin1(location));
    // A load of 37 gives 63. The cast comes before the subtraction to keep it signed; an unsigned
    // one would wrap for a load above 100.
    g.step([&] { result = 100 - static_cast<int32_t>(readMemoryStatus().dwMemoryLoad); });
    return result;
}

int32_t stdCSystem::FreeResources() const { return freePercent("stdCSystem.FreeResources"); }
int32_t stdCSystem::FreeUserResources() const { return freePercent("stdCSystem.FreeUserResources"); }
int32_t stdCSystem::FreeGdiResources() const { return freePercent("stdCSystem.FreeGdiResources"); }

QString stdCSystem::WindowsDir() const
{
    QString result;
    Guarded g(QStringLiteral("stdCSystem.WindowsDir"));
    g.step([&] { result = stdBGenlCommon::GetWindowsDir(); });
    return result;
}

QString stdCSystem::SystemDir() const
{
    QString result;
    Guarded g(QStringLiteral("stdCSystem.SystemDir"));
    g.step([&] { result = stdBGenlCommon::GetWindowsSysDir(); });
    return result;
}

QString stdCSystem::User() const
{
    QString result;
    Guarded g(QStringLiteral("stdCSystem.User"));
    // The name call goes in as a function pointer because User and Machine differ only in that
    // call and its room.
    g.step([&] { result = readName(&platform::GetUserNameA, kUserRoom); });
    return result;
}

QString stdCSystem::Machine() const
{
    QString result;
    Guarded g(QStringLiteral("stdCSystem.Machine"));
    g.step([&] { result = readName(&platform::GetComputerNameA, kMachineRoom); });
    return result;
}
