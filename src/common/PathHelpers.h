#pragma once
#include <QString>

namespace stdBGenlCommon {

// Folder texts end with the platform's folder separator.
void AddDirSep(QString& path);
// The part after the last folder separator (or drive colon where paths have drives).
QString GetFileName(const QString& path);
// The text up to its first NUL character.
QString StripTerminator(const QString& text);

}  // namespace stdBGenlCommon
