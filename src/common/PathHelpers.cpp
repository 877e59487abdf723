/*
 * Text helpers for paths, each working inside a Guarded step, so a failure is reported and the
 * caller gets what was reached so far.
 */
#include "common/PathHelpers.h"

#include "common/ErrorReport.h"
#include "platform/OsFacts.h"

namespace stdBGenlCommon {

void AddDirSep(QString& path)
{
    Guarded g(QStringLiteral("stdBGenlCommon.AddDirSep"));
    g.step([&] {
        // Works on a copy without trailing spaces; an empty path becomes a lone separator.
        QString trimmed = path;
        while (trimmed.endsWith(QLatin1Char(' ')))
            trimmed.chop(1);
        if (!trimmed.endsWith(platform::folderSeparator()))
            path = trimmed + platform::folderSeparator();
    });
}

QString GetFileName(const QString& path)
{
    QString tail;
    Guarded g(QStringLiteral("stdBGenlCommon.GetFileName"));
    g.step([&] {
        tail = path;
        // Cuts after the first separator until none is left. A colon counts only once no separator
        // remains: "C:\a\b.txt" becomes "a\b.txt", then "b.txt". A closing separator gives an
        // empty name.
        for (;;) {
            qsizetype at = tail.indexOf(platform::folderSeparator());
            if (at < 0 && platform::hasDriveLetters())
                at = tail.indexOf(QLatin1Char(':'));
            if (at < 0)
                return;
            tail = tail.mid(at + 1);
        }
    });
    return tail;
}

QString StripTerminator(const QString& text)
{
    QString result;
    Guarded g(QStringLiteral("stdBGenlCommon.StripTerminator"));
    g.step([&] {
        const qsizetype at = text.indexOf(QChar(0));
        result = at < 0 ? text : text.left(at);
    });
    return result;
}

}  // namespace stdBGenlCommon
