/*
 * Loads and saves the three settings of one row, which share the row number as key and are told
 * apart by section.
 */
#include "workbench/RowSettings.h"

#include "platform/SettingsStore.h"
#include "workbench/SettingsEntries.h"

#include <utility>

using namespace settingsEntries;

RowSettings::RowSettings(QString application, int16_t row) : application_(std::move(application)), key_(rowKey(row)) {}

QString RowSettings::loadSource() const { return platform::GetSetting(application_, kSourceSection, key_); }

QString RowSettings::loadDestination() const { return platform::GetSetting(application_, kDestSection, key_); }

Qt::CheckState RowSettings::loadTick() const
{
    // The fallback takes the same path as a stored mark, so a missing entry gives Checked, while a
    // stored "2" throws.
    const QString text = platform::GetSetting(application_, kTickSection, key_, QStringLiteral("1"));
    return tickedFromText(text) ? Qt::Checked : Qt::Unchecked;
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
    // A partially checked box is saved as "0", so only marks that tickedFromText() accepts are
    // written.
    platform::SaveSetting(application_, kTickSection, key_,
                          state == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
}
