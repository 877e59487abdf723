#pragma once
#include <QString>

namespace platform {

// The per-user settings store: application -> section -> key -> text, kept in
// $XDG_CONFIG_HOME/<application>/<application>.ini (~/.config when unset).
// Section and key names are stored exactly as given. A store that cannot be read or
// written throws Failure and is never truncated or replaced.
QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value);

// Where the store of an application lives.
QString settingsFilePath(const QString& application);

}  // namespace platform
