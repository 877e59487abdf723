/*
 * Reads the zipper and the rows from the settings file into plain strings for a run without the
 * window. A missing file ends it with a Failure, while a bad tick or a damaged line does not stop
 * the other rows from being returned.
 */
#include "unattended/StoredRows.h"

#include "platform/Failure.h"
#include "quarno_version.h"
#include "settings/RowSettings.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"
#include "settings/ZipperPath.h"
#include "unattended/Report.h"

#include <QFile>
#include <QFileInfo>

namespace unattended {
namespace {

using namespace settingsEntries;

// Gives the bytes the file system uses for a name, which the system calls need.
std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace

Settings readSettings()
{
    const QString app = QStringLiteral(QUARNO_TITLE);
    settings::readSettingsOnly();
    const QString file = settings::settingsFilePath(app);
    if (!QFileInfo::exists(file))
        throw platform::Failure(
            platform::err::FileNotFound,
            QStringLiteral("There is no settings file %1: fill in the rows in the Quarno window "
                           "first, or set XDG_CONFIG_HOME to the folder that holds Quarno/Quarno.ini")
                .arg(file));
    Settings s;
    s.zipper = local(settings::GetSetting(app, kZipperSection, kZipperKey));
    // zipper stays empty when none is stored, so a caller can tell a chosen zipper from the
    // default.
    s.zipperUsed = s.zipper.empty() ? local(settings::defaultZipperPath()) : s.zipper;
    for (int i = 1; i <= kRowCount; ++i) {
        const RowSettings stored(app, static_cast<int16_t>(i));
        StoredRow r;
        r.number = i;
        r.source = local(stored.loadSource());
        r.destination = local(stored.loadDestination());
        const QString tick = stored.loadTickText();
        try {
            r.ticked = tickedFromText(tick);
        } catch (const platform::Failure&) {
            // The row is kept, unticked, with the odd text beside it for the caller to judge.
            r.tickText = local(tick);
        }
        s.rows.push_back(std::move(r));
    }
    // Damaged lines were left out; the rows around them are used, as the window does.
    try {
        settings::checkSettingsStore(app);
    } catch (const platform::Failure& f) {
        // Told but not thrown on, so the rows read above still reach the caller.
        tellError(local(f.description()));
    }
    return s;
}

}  // namespace unattended
