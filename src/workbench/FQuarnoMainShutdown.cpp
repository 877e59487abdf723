// The main window's end: its close, the saving of the rows, and the session's end.
#include "workbench/FQuarnoMain.h"

#include "common/stdBGenlCommon.h"
#include "platform/Failure.h"
#include "platform/HelpWindow.h"
#include "platform/LoadedForms.h"
#include "platform/MessageBox.h"
#include "settings/RowSettings.h"
#include "settings/SettingsStore.h"
#include "workbench/PathField.h"
#include "workbench/cZip.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QTimer>

#include <cstdio>

using namespace stdBGenlCommon;

void FQuarnoMain::closeEvent(QCloseEvent* e)
{
    e->accept();
    Form_Unload();
}

void FQuarnoMain::Form_Unload()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    const QString location = QStringLiteral("FQuarnoMain.Form_Unload");
    // Sixty entries, one write of the store.
    settings::SettingsBatch batch;
    // Rows never restored (a refused start, a session that ended during startup) must not
    // overwrite what is stored.
    for (int i = 1; i <= kRows; ++i) {
        auto& row = ZipRows_[static_cast<size_t>(i)];
        if (i <= restoredRows_) {
            // The row reports its own failures; the tick marks are saved silently.
            quietStep(location, [&] {
                if (row)
                    row->Release();
            });
            saveRow(i, {.tick = [&] { return ckbxDoZip(i)->checkState(); }},
                    [&](const auto& write) { quietStep(location, write); });
        }
        row.reset();
    }
    Guarded g(location);
    g.step([&] { batch.commit(); });
    g.step([&] { platform::WinHelp(this, platform::defaultHelpFile(), platform::HELP_QUIT, 0); });
    g.step([] { platform::EndProgram(); });
}

void FQuarnoMain::SaveRowsBeforeExit()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    QStringList failures;
    const auto attempt = [&failures](auto&& step) {
        try {
            step();
        } catch (const platform::Failure& f) {
            failures << f.description();
        } catch (const std::exception& e) {
            failures << QString::fromLocal8Bit(e.what());
        } catch (...) {  // nothing may leave an exit handler
            failures << platform::describeCode(platform::err::InternalError);
        }
    };
    settings::SettingsBatch batch;
    for (int i = 1; i <= restoredRows_; ++i) {
        saveRow(i,
                {.source = [&] { return tbxSourcePath(i)->text(); },
                 .destination = [&] { return tbxDestPath(i)->text(); },
                 .tick = [&] { return ckbxDoZip(i)->checkState(); }},
                attempt);
    }
    attempt([&] { batch.commit(); });
    for (const QString& f : failures)
        std::fprintf(stderr, "%s: %s\n", qPrintable(App().title), qPrintable(f));
}

void FQuarnoMain::EndSession()
{
    Guarded g(QStringLiteral("FQuarnoMain.EndSession"));
    g.step([] { platform::dismissMessages(); });
    if (shutDown_ || sessionEnding_)
        return;
    sessionEnding_ = true;
    // Load is on the stack below the message that was up: it closes the window itself.
    if (loading_)
        return;
    g.step([&] { closeWhenIdle(0); });
}

void FQuarnoMain::closeWhenIdle(int tries)
{
    // A modal dialog's loop may still run code of this window: close the dialog and shut
    // down once its loop has returned (a dialog that refuses is not waited for long). The
    // first round always waits, as the message just dismissed still has its loop running.
    QWidget* modal = QApplication::activeModalWidget();
    if ((modal && modal != this && tries < 100) || tries == 0) {
        if (modal && modal != this)
            modal->close();
        QTimer::singleShot(20, this, [this, tries] {
            Guarded g(QStringLiteral("FQuarnoMain.EndSession"));
            g.step([&] { closeWhenIdle(tries + 1); });
        });
        return;
    }
    close();
}
