/*
 * Ties one row's two path fields to their stored settings and starts the external zipper on them.
 * InitializeCtrlRow comes first: it fills the fields and remembers them with the row's index and
 * application name. Release writes the texts back once per binding, and Zip reads whatever the
 * fields hold at that moment. The fields can be gone before this object is, so both test them
 * before reading.
 */
#include "workbench/cZip.h"

#include "common/stdBGenlCommon.h"
#include "platform/Failure.h"
#include "platform/MessageBox.h"
#include "platform/ProcessStart.h"
#include "settings/RowSettings.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"
#include "settings/ZipperPath.h"
#include "workbench/PathField.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>

using namespace stdBGenlCommon;
using namespace settingsEntries;

void cZip::InitializeCtrlRow(QLineEdit* SPth, QLineEdit* DPth, const QString& PrjName, int16_t Index)
{
    Guarded g(QStringLiteral("CZip.InitializeCtrlRow"));
    // A stored path comes back whole and the row saves only what the store can read back.
    holdStorableText(SPth);
    holdStorableText(DPth);
    const RowSettings stored(PrjName, Index);
    // The storable-text rule is already attached here, so the loaded texts pass through it as
    // typed ones do.
    g.step([&] { SPth->setText(stored.loadSource()); });
    g.step([&] { DPth->setText(stored.loadDestination()); });
    source_ = SPth;
    destination_ = DPth;
    index_ = Index;
    application_ = PrjName;
    bound_ = true;
}

void cZip::Release()
{
    if (!bound_)
        return;
    // Cleared before the saving, so a second call does nothing even if a write fails.
    bound_ = false;
    Guarded g(QStringLiteral("CZip.Release"));
    const auto textOf = [](const QPointer<QLineEdit>& field) {
        // A vanished field raises a failure; an empty text would be taken for a path the user had
        // cleared.
        if (!field)
            throw platform::Failure(platform::err::ObjectNotSet);
        return field->text();
    };
    RowSettings(application_, index_)
        .save({.source = [&] { return textOf(source_); }, .destination = [&] { return textOf(destination_); }},
              [&](const auto& write) { g.step(write); });
}

// strPkPath is read and written: when it comes in empty, the caller's variable holds the default
// path afterwards.
void cZip::Zip(QString& strPkPath)
{
    using platform::MsgLook;
    try {
        // A vanished field reads as empty here and ends in the same message as a blank one.
        const QString source = source_ ? source_->text() : QString();
        const QString destination = destination_ ? destination_->text() : QString();
        if (source.isEmpty() || destination.isEmpty()) {
            platform::ShowMessage(QStringLiteral("Source or destination path not specified"), MsgLook::Plain);
            return;
        }
        // Unlike a missing source or destination, a missing zipper path does not end the call;
        // after the message it goes on with the default.
        if (strPkPath.isEmpty()) {
            platform::ShowMessage(
                QStringLiteral("Path to PKZIP not specified\r\nDefault is to look for PKZIP in path to Quarno"),
                MsgLook::Plain);
            strPkPath = settings::defaultZipperPath();
        }
        // Stored before the start, so the path is kept even when the start fails.
        settings::SaveSetting(application_.isEmpty() ? App().title : application_, kZipperSection, kZipperKey,
                              strPkPath);
        // Each path travels as one whole argument, so blanks in paths are safe; one that begins
        // with '-' goes as "./-...", so that the zipper never takes it for an option.
        const auto argument = [](const QString& path) {
            // pathArgument works on bytes, so the name is encoded for the file system and decoded
            // again afterwards.
            return QFile::decodeName(
                QByteArray::fromStdString(pkzip::pathArgument(QFile::encodeName(path).toStdString())));
        };
        // The zipper's window opens on the screen of ours.
        const QWidget* window = source_ ? source_->window() : nullptr;
        const QScreen* screen = window ? window->screen() : nullptr;
        // The order matters to the zipper: the archive comes first, then what goes into it.
        platform::StartDetached(strPkPath, {argument(destination), argument(source)},
                                platform::ShowState::ShowNoActivate, screen ? screen->name() : QString());
    } catch (const platform::Failure& f) {
        // This code gets its own message because the user can cure it by correcting the zipper's
        // path.
        if (f.code() == platform::err::FileNotFound)
            platform::ShowMessage(
                QStringLiteral("Wrong PKZIP path.  Enter a valid path to PKZIP.EXE, ending with a \\"),
                MsgLook::Exclamation);
        else
            platform::ShowMessage(
                QStringLiteral("Error %1, %2, occured while zipping file").arg(f.code()).arg(f.description()),
                MsgLook::Exclamation);
    } catch (const std::exception& e) {
        // Such an exception carries no code of its own, so InternalError fills the number in the
        // message.
        platform::ShowMessage(QStringLiteral("Error %1, %2, occured while zipping file")
                                  .arg(platform::err::InternalError)
                                  .arg(QString::fromLocal8Bit(e.what())),
                              MsgLook::Exclamation);
    }
}
