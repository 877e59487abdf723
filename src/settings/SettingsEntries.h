#pragma once
#include "platform/DateText.h"
#include "platform/Failure.h"

#include <QString>

#include <cmath>

// The workbench's entries in the settings store; the application name is the title.
namespace settingsEntries {
inline const QString kTickSection = QStringLiteral("ZP");
inline const QString kSourceSection = QStringLiteral("SPTH");
inline const QString kDestSection = QStringLiteral("DPTH");
inline const QString kZipperSection = QStringLiteral("PKPATH");
inline const QString kZipperKey = QStringLiteral("1");
inline const QString kDefaultPathsSection = QStringLiteral("Default Paths");
inline const QString kSourceKey = QStringLiteral("Source");

// The window's rows, numbered from 1.
inline constexpr int kRowCount = 20;
inline QString rowKey(int row) { return QString::number(row); }

// A tick mark as stored: the box's state in decimal, 1 ticked and 0 not; anything else throws.
inline bool tickedFromText(const QString& text)
{
    if (!platform::isNumericText(text))
        throw platform::Failure(platform::err::TypeMismatch);
    const double v = std::nearbyint(text.trimmed().toDouble());
    if (v == 0)
        return false;
    if (v == 1)
        return true;
    throw platform::Failure(platform::err::InvalidPropertyValue);
}
}  // namespace settingsEntries
