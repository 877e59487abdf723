#pragma once
#include "RecordingZipper.h"
#include "TestSupport.h"

#include "common/stdBGenlCommon.h"
#include "platform/LoadedForms.h"
#include "platform/ProcessStart.h"
#include "platform/Screen.h"
#include "settings/SettingsStore.h"
#include "workbench/FQuarnoMain.h"
#include "workbench/PathField.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

// Closes the first modal box that comes up (by its OK, else its close box), once `seen` has
// looked at it while it is open. Polls from the box's own modal loop, so a box that never
// comes leaves the caller's checks to fail rather than a test hanging.
class ModalBoxCloser {
public:
    explicit ModalBoxCloser(std::function<void(QWidget*)> seen)
    {
        QObject::connect(&poll_, &QTimer::timeout, [this, seen = std::move(seen)] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            poll_.stop();
            seen(box);
            if (auto* ok = box->findChild<QPushButton*>("cmdOK"))
                QTest::mouseClick(ok, Qt::LeftButton);
            else
                box->close();
        });
        poll_.start(5);
    }

private:
    QTimer poll_;
};

// A main window started the way the program starts it, with the program's end recorded
// instead of leaving the test, and every zipper start observed.
class Workbench : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setEndProgramHandler([this] { ++ended; });
        platform::setScreenSizeTwipsOverride([this] { return screen; });
        platform::setStartObserver([this](const QString& p, const QStringList& a) { starts.push_back({p, a}); });
        recorder.emplace();
    }

    void TearDown() override
    {
        if (w) {
            w->close();
            delete w.data();
        }
        platform::setStartObserver({});
        platform::setScreenSizeTwipsOverride({});
        platform::setEndProgramHandler({});
        recorder.reset();
        qunsetenv("QUARNO_SCREEN");
    }

    // Starts a window on the current settings store; the previous one is closed first.
    FQuarnoMain& start()
    {
        if (w) {
            w->close();
            delete w.data();
        }
        w = new FQuarnoMain;
        loaded = w->Load();
        return *w;
    }

    void restart() { start(); }

    static QString setting(const QString& section, const QString& key, const QString& def = "<missing>")
    {
        return settings::GetSetting("Quarno", section, key, def);
    }

    QString recordingZipper() { return recorder->path(); }
    std::vector<QStringList> records(size_t n) { return recorder->records(n); }

    void fillRow(int row, const QString& source, const QString& dest)
    {
        w->tbxSourcePath(row)->setText(source);
        w->tbxDestPath(row)->setText(dest);
    }

    struct Start {
        QString program;
        QStringList args;
    };
    std::vector<Start> starts;
    QPointer<FQuarnoMain> w;
    bool loaded = false;
    int ended = 0;
    QSizeF screen {1024 * 15.0, 768 * 15.0};
    std::optional<testsupport::RecordingZipper> recorder;
};
