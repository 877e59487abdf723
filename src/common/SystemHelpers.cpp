/*
 * Answers questions about the system through the platform layer; a failed query is reported and
 * gives an empty text or false.
 */
#include "common/SystemHelpers.h"

#include "common/ErrorReport.h"
#include "common/PathHelpers.h"
#include "platform/OsFacts.h"

namespace stdBGenlCommon {
namespace {

QString systemFolder(const QString& location, QString (*source)())
{
    QString result;
    Guarded g(location);
    g.step([&] {
        // The classic call hands back at most 254 characters; a longer folder is refused.
        QString buffer = source();
        // The length is tested on the raw text, before the cut at NUL and the added separator: 254
        // characters pass, 255 give an empty result.
        if (buffer.isEmpty() || buffer.size() > 254)
            return;
        // The cut comes first, or the separator would land behind the NUL.
        buffer = StripTerminator(buffer);
        AddDirSep(buffer);
        result = buffer;
    });
    return result;
}

}  // namespace

QString GetWindowsDir()
{
    return systemFolder(QStringLiteral("stdBGenlCommon.GetWindowsDir"), &platform::windowsDirectory);
}

QString GetWindowsSysDir()
{
    return systemFolder(QStringLiteral("stdBGenlCommon.GetWindowsSysDir"), &platform::systemDirectory);
}

bool IsWindowsNT()
{
    bool result = false;
    Guarded g(QStringLiteral("stdBGenlCommon.IsWindowsNT"));
    g.step([&] {
        platform::OsVersion info;
        if (!platform::GetVersionEx(info))
            return;
        result = info.platformId == platform::kPlatformWin32NT;
    });
    return result;
}

}  // namespace stdBGenlCommon
