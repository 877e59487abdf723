/*
 * Builds the default path from the running program's folder, adding a separator only when one is
 * missing, so a root folder gets no second one.
 */
#include "settings/ZipperPath.h"

#include "platform/OsFacts.h"

#include <QCoreApplication>
#include <QDir>

namespace settings {

QString defaultZipperPath()
{
    QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    QString trimmed = dir;
    while (trimmed.endsWith(QLatin1Char(' ')))
        trimmed.chop(1);
    if (!trimmed.endsWith(platform::folderSeparator()))
        dir = trimmed + platform::folderSeparator();
    return dir + QStringLiteral("PKZIP.EXE");
}

}  // namespace settings
