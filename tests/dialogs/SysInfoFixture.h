#pragma once
#include "TestSupport.h"
#include "common/stdBGenlCommon.h"
#include "dialogs/stdCSystem.h"
#include "platform/Failure.h"
#include "platform/OsFacts.h"
#include "platform/SystemFacts.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// A machine whose every fact the test chooses; the defaults describe a quiet 586 running the
// non-NT system 4.0 with 12 MB free at a memory load of 37 percent.
struct FakeMachine {
    uint32_t platformId = platform::kPlatformWin32Windows;
    bool versionReadable = true;
    uint32_t major = 4;
    uint32_t minor = 0;
    uint32_t processorType = 586;
    uint64_t availPhys = 12u * 1024 * 1024;
    uint32_t memoryLoad = 37;
    bool memoryFails = false;
    std::optional<std::string> user = "jdoe";
    std::optional<std::string> machine = "ALPHA";
    QString windowsDir = QStringLiteral("/opt/win");
    QString systemDir = QStringLiteral("/opt/win/system");
    int systemInfoCalls = 0;
};

class SysInfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stdBGenlCommon::InitCommon();
        platform::setOsFactsOverride({
            [this] { return fake.windowsDir; },
            [this] { return fake.systemDir; },
            [this](platform::OsVersion& v) {
                if (!fake.versionReadable)
                    return false;
                v.major = fake.major;
                v.minor = fake.minor;
                v.platformId = fake.platformId;
                return true;
            },
            {},
        });
        platform::setSystemFactsOverride({
            [this](platform::SystemInfo& info) {
                ++fake.systemInfoCalls;
                info.processorType = fake.processorType;
            },
            [this](platform::MemoryStatus& s) {
                if (fake.memoryFails)
                    throw platform::Failure(platform::err::OutOfMemory, QStringLiteral("no memory figures"));
                s.availPhys = fake.availPhys;
                s.dwMemoryLoad = fake.memoryLoad;
            },
            [this] { return fake.user; },
            [this] { return fake.machine; },
        });
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setObjectName(QStringLiteral("FQuarnoMain"));
        mainWindow->setGeometry(300, 200, 640, 480);
        mainWindow->show();
        stdBGenlCommon::MainForm = mainWindow.get();
        stdBGenlCommon::CurrentForm = mainWindow.get();
        // A dialog left open by a failing check would block the test run for good.
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "a modal window was still open after 10 s";
            while (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                d->done(0);
        });
        watchdog.start(10000);
    }

    void TearDown() override
    {
        watchdog.stop();
        testsupport::pumpEvents();
        platform::setOsFactsOverride({});
        platform::setSystemFactsOverride({});
        stdBGenlCommon::MainForm = nullptr;
        stdBGenlCommon::CurrentForm = nullptr;
        stdBGenlCommon::PreviousForm = nullptr;
        mainWindow.reset();
    }

    // Runs the action on the next modal window to come up, once it is shown.
    static void onNextModal(std::function<void(QWidget*)> action)
    {
        QWidget* before = QApplication::activeModalWidget();
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, before, action] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == before || !w->isVisible())
                return;
            poll->stop();
            poll->deleteLater();
            action(w);
        });
        poll->start();
    }

    // The shown window as the expected dialog. Any other window is a failure and is closed at
    // once: it would otherwise hold the test until the watchdog.
    template <class Dialog>
    static Dialog* shownAs(QWidget* shown)
    {
        auto* dialog = qobject_cast<Dialog*>(shown);
        if (!dialog) {
            ADD_FAILURE() << "unexpected modal window " << shown->objectName().toStdString();
            shown->close();
        }
        return dialog;
    }

    // The locations of every report shown so far.
    static QStringList reportedLocations()
    {
        QStringList out;
        for (const QString& text : testsupport::messageTexts()) {
            const qsizetype at = text.indexOf(QStringLiteral("Location:\t\t"));
            out << (at < 0 ? text : text.mid(at + 11).section(QStringLiteral("\r\n"), 0, 0));
        }
        return out;
    }

    FakeMachine fake;
    std::unique_ptr<QWidget> mainWindow;  // MainForm and CurrentForm
    QTimer watchdog;
};
