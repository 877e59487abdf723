/*
 * Saves one row's parts through RowSettings and checks them both through the row's own loaders and
 * as raw store entries. The save hands each part that has a getter to a callback supplied by the
 * caller, so the callback decides what a throwing getter does. The first save uses a callback that
 * counts and catches, the second passes RowSettings::unguarded.
 */
#include "settings/RowSettings.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

using settings::GetSetting;

// A part whose value cannot be read fails in its own step; the caller's step swallows it and the
// other parts are still written, under the row's key and nowhere else.
TEST(RowSettings, EachPartIsAStepOfItsOwnAndPartsLeftOutAreNotWritten)
{
    // Old values make an untouched part distinguishable from one that was overwritten or emptied.
    settings::SaveSetting("Quarno", settingsEntries::kSourceSection, "7", "/old/src");
    settings::SaveSetting("Quarno", settingsEntries::kDestSection, "7", "/old/dst.zip");
    const RowSettings row("Quarno", 7);
    QStringList failures;
    int steps = 0;
    row.save(
        {.source = []() -> QString { throw std::runtime_error("field gone"); }, .tick = [] { return Qt::Unchecked; }},
        [&](const auto& write) {
            ++steps;
            try {
                write();
            } catch (const std::exception& e) {
                failures << QString::fromLatin1(e.what());
            }
        });
    // Source and tick are given, destination is not: two steps, not three.
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(failures, QStringList {"field gone"});
    EXPECT_EQ(GetSetting("Quarno", settingsEntries::kSourceSection, "7"), "/old/src");
    EXPECT_EQ(GetSetting("Quarno", settingsEntries::kDestSection, "7"), "/old/dst.zip");
    // Qt::Unchecked is 0; the default "none" would show that nothing was written.
    EXPECT_EQ(GetSetting("Quarno", settingsEntries::kTickSection, "7", "none"), "0");
    EXPECT_EQ(row.loadTick(), Qt::Unchecked);

    row.save({.source = [] { return QStringLiteral("/new/src"); },
              .destination = [] { return QStringLiteral("/new/dst.zip"); },
              .tick = [] { return Qt::Checked; }},
             RowSettings::unguarded);
    EXPECT_EQ(row.loadSource(), "/new/src");
    EXPECT_EQ(row.loadDestination(), "/new/dst.zip");
    EXPECT_EQ(row.loadTick(), Qt::Checked);
    EXPECT_EQ(GetSetting("Quarno", settingsEntries::kSourceSection, "8", "none"), "none");
}
