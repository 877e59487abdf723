#include "workbench/RowSettings.h"

#include "platform/DateText.h"
#include "platform/Failure.h"
#include "platform/SettingsStore.h"
#include "workbench/SettingsEntries.h"

#include <cmath>
#include <utility>

using namespace settingsEntries;

RowSettings::RowSettings(QString application, int16_t row) : application_(std::move(application)), key_(rowKey(row)) {}

QString RowSettings::loadSource() const { return platform::GetSetting(application_, kSourceSection, key_); }

QString RowSettings::loadDestination() const { return platform::GetSetting(application_, kDestSection, key_); }

// Stored as the box's state in decimal, read back as a number.
Qt::CheckState RowSettings::loadTick() const
{
    const QString text = platform::GetSetting(application_, kTickSection, key_, QStringLiteral("1"));
    if (!platform::isNumericText(text))
        throw platform::Failure(platform::err::TypeMismatch);
    const double v = std::nearbyint(text.trimmed().toDouble());
    if (v == 0)
        return Qt::Unchecked;
    if (v == 1)
        return Qt::Checked;
    throw platform::Failure(platform::err::InvalidPropertyValue);
}

void RowSettings::saveSource(const QString& text) const
{
    platform::SaveSetting(application_, kSourceSection, key_, text);
}

void RowSettings::saveDestination(const QString& text) const
{
    platform::SaveSetting(application_, kDestSection, key_, text);
}

void RowSettings::saveTick(Qt::CheckState state) const
{
    platform::SaveSetting(application_, kTickSection, key_,
                          state == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
}
