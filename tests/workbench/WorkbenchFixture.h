#pragma once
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
        recordDir = testsupport::tempDir();
        qputenv("QUARNO_TEST_RECORD", QFile::encodeName(recordDir + "/run").constData());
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
        qunsetenv("QUARNO_TEST_RECORD");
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

    // A zipper that records its arguments, NUL-separated, and the show state and screen it was given.
    QString recordingZipper()
    {
        const QString path = testsupport::tempDir() + "/record zipper.sh";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n"
                "{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf 'show=%s\\0' \"$QUARNO_SHOW_STATE\";"
                " printf 'screen=%s\\0' \"$QUARNO_SCREEN\"; }"
                " > \"$QUARNO_TEST_RECORD.tmp.$$\" && mv \"$QUARNO_TEST_RECORD.tmp.$$\" \"$QUARNO_TEST_RECORD.$$\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The argument lists the recording zipper wrote, waiting for n of them.
    std::vector<QStringList> records(size_t n)
    {
        std::vector<QStringList> out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            out.clear();
            for (const QString& name : QDir(recordDir).entryList({"run.*"}, QDir::Files)) {
                if (name.startsWith("run.tmp"))
                    continue;
                QFile f(recordDir + "/" + name);
                f.open(QIODevice::ReadOnly);
                QStringList args = QString::fromUtf8(f.readAll()).split(QChar(0));
                args.removeLast();
                out.push_back(args);
            }
            if (out.size() >= n)
                break;
            QTest::qWait(20);
        }
        return out;
    }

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
    QString recordDir;
};
