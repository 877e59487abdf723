#include "workbench/BrowseCommand.h"

#include "common/stdBGenlCommon.h"
#include "dialogs/BFileCDLG.h"
#include "dialogs/FBrowse.h"
#include "platform/MessageBox.h"
#include "platform/OsFacts.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"
#include "workbench/PathField.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>

using namespace stdBGenlCommon;
using namespace settingsEntries;

void browseForField(QLineEdit* field, QWidget* owner)
{
    if (!field) {
        platform::ShowMessage(
            QStringLiteral("Put cursor on a source, destination, or PkZip path, and try browse again."),
            platform::MsgLook::Exclamation);
        return;
    }
    const QString kind = field->property("controlName").toString();
    int32_t closeType = FBrowse::bctCancel;
    QString file, folder, drive;
    auto browseWith = [&](const QString& info, const QString& title, const QString& start) {
        FBrowse& browse = FBrowse::Instance();
        browse.SetupBrowse(info, title, start, FBrowse::ebstFileOrFolder);
        browse.ShowModal(owner);
        browse.GetBrowseInfo(closeType, file, folder, drive);
    };
    if (kind == QLatin1String("tbxSourcePath")) {
        const QString start = settings::GetSetting(App().title, kDefaultPathsSection, kSourceKey,
                                                   QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
        browseWith(QStringLiteral("Select a source path:"), QStringLiteral("Browse for source path..."), start);
        if (closeType == FBrowse::bctCancel)
            return;
        settings::SaveSetting(App().title, kDefaultPathsSection, kSourceKey, folder);
        if (file.isEmpty())
            return;
        replaceTextUndoably(field, file.endsWith(platform::folderSeparator()) ? file + QStringLiteral("*.*") : file);
    } else if (kind == QLatin1String("tbxPkPath")) {
        browseWith(QStringLiteral("Select PKZIP.EXE:"), QStringLiteral("Browse for PKZIP.EXE..."), QString());
        if (closeType == FBrowse::bctCancel)
            return;
        if (!file.isEmpty())
            replaceTextUndoably(field, file);
    } else if (kind == QLatin1String("tbxDestPath")) {
        QString name;
        BFileCDLG::ShowSaveDialog(name, {}, 6, owner, QStringLiteral("Zip Files(*.zip)|*.zip"), {}, {},
                                  QStringLiteral("Browse for destination ZIP"), QStringLiteral(".Zip"));
        if (!name.isEmpty())
            replaceTextUndoably(field, name);
    }
}
