#include "platform/OsFacts.h"

#include "platform/ProgramState.h"
#include <QDir>
#include <QFileInfo>

#include <sys/utsname.h>

#include <chrono>
#include <cstdio>

namespace platform {
namespace {

QString existingFolder(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isDir() ? QDir::toNativeSeparators(fi.absoluteFilePath()) : QString();
}
}  // namespace

QChar folderSeparator() { return QDir::separator(); }

bool hasDriveLetters()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

QString windowsDirectory()
{
    if (ProgramState::current().osFacts.windowsDirectory)
        return ProgramState::current().osFacts.windowsDirectory();
    return existingFolder(QStringLiteral("/usr"));
}

QString systemDirectory()
{
    if (ProgramState::current().osFacts.systemDirectory)
        return ProgramState::current().osFacts.systemDirectory();
    return existingFolder(QStringLiteral("/usr/lib"));
}

bool GetVersionEx(OsVersion& info)
{
    if (ProgramState::current().osFacts.version)
        return ProgramState::current().osFacts.version(info);
    utsname u {};
    if (uname(&u) != 0)
        return false;
    unsigned major = 0, minor = 0, patch = 0;
    if (std::sscanf(u.release, "%u.%u.%u", &major, &minor, &patch) < 2)
        return false;
    info.major = major;
    info.minor = minor;
    info.build = patch;
    info.platformId = kPlatformWin32NT;
    return true;
}

uint32_t GetTickCount()
{
    if (ProgramState::current().osFacts.tickCount)
        return ProgramState::current().osFacts.tickCount();
    const auto ms
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
    return static_cast<uint32_t>(ms);
}

void setOsFactsOverride(OsFactsOverride o) { ProgramState::current().osFacts = std::move(o); }

}  // namespace platform
