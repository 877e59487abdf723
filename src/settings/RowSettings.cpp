/*
 * Loads and saves the three values of one row as three store entries that share a key, the row
 * number in decimal, and differ by section.
 */
#include "settings/RowSettings.h"

#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"

#include <utility>

using namespace settingsEntries;

RowSettings::RowSettings(QString application, int16_t row) : application_(std::move(application)), key_(rowKey(row)) {}

QString RowSettings::loadSource() const { return settings::GetSetting(application_, kSourceSection, key_); }

QString RowSettings::loadDestination() const { return settings::GetSetting(application_, kDestSection, key_); }

QString RowSettings::loadTickText() const
{
    return settings::GetSetting(application_, kTickSection, key_, QStringLiteral("1"));
}

Qt::CheckState RowSettings::loadTick() const { return tickedFromText(loadTickText()) ? Qt::Checked : Qt::Unchecked; }

void RowSettings::saveSource(const QString& text) const
{
    settings::SaveSetting(application_, kSourceSection, key_, text);
}

void RowSettings::saveDestination(const QString& text) const
{
    settings::SaveSetting(application_, kDestSection, key_, text);
}

void RowSettings::saveTick(Qt::CheckState state) const
{
    // Writes 1 or 0 rather than the enum's number, as Qt::Checked is 2, which loadTick would
    // refuse. A partly checked box is stored as 0.
    settings::SaveSetting(application_, kTickSection, key_,
                          state == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0"));
}

void RowSettings::save(const RowParts& parts, const Step& step) const
{
    // The value is fetched inside the write, so a failure there also reaches the step. The write
    // refers to parts by reference, so a step must run it before save returns.
    if (parts.source)
        step([&] { saveSource(parts.source()); });
    if (parts.destination)
        step([&] { saveDestination(parts.destination()); });
    if (parts.tick)
        step([&] { saveTick(parts.tick()); });
}
