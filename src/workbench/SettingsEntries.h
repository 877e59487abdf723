#pragma once
#include <QString>

// The workbench's entries in the settings store; the application name is the title.
namespace settingsEntries {
inline const QString kTickSection = QStringLiteral("ZP");
inline const QString kSourceSection = QStringLiteral("SPTH");
inline const QString kDestSection = QStringLiteral("DPTH");
inline const QString kZipperSection = QStringLiteral("PKPATH");
inline const QString kZipperKey = QStringLiteral("1");
inline const QString kDefaultPathsSection = QStringLiteral("Default Paths");
inline const QString kSourceKey = QStringLiteral("Source");

inline QString rowKey(int row) { return QString::number(row); }
}  // namespace settingsEntries
