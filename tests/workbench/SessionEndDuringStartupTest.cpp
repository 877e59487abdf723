/*
 * Raises SIGTERM while the main window has a message up, during its startup or after it, and
 * checks that the shutdown runs once and that a store not fully read stays as it was. SessionEnd
 * passes the signal on to the window's EndSession, and the load is timed so that a wait for a user
 * would show. The message is either a real QMessageBox, found by a polling timer, or a sink that
 * waits in its place. The shutdown itself comes only after Load or the message's own loop has
 * returned.
 */
#include "WorkbenchFixture.h"

#include "common/CommonState.h"
#include "platform/MessageBox.h"
#include "platform/ProgramState.h"
#include "platform/SessionSignals.h"
#include "settings/SettingsState.h"

#include <QMessageBox>
#include <QTimer>

#include <csignal>

using testsupport::messages;

namespace {
// Gives empty bytes for a file that cannot be opened as well as for an empty one, so callers
// compare the result with content that is not empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed, and its buffer written out, when f goes out of scope; the store is complete
// on return.
void writeStore(const QByteArray& bytes)
{
    const QString path = settings::settingsFilePath("Quarno");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}
}  // namespace

// The program's own wiring: the session's end reaches the window through the signal pipe.
class SessionEnd : public Workbench {
protected:
    // Loads a window with SIGTERM raised while the first message of the startup is up.
    void loadWithSessionEndAtFirstMessage()
    {
        // Does by hand what start would do, because the connection has to be in place before Load:
        // the signal arrives while Load is still running. With the window as context object, the
        // connection ends when the window is deleted.
        w = new FQuarnoMain;
        QObject::connect(&session, &platform::SessionSignals::sessionEnding, w.data(), [this] { w->EndSession(); });
        timer.start();
        loaded = w->Load();
        elapsed = timer.elapsed();
    }

    // A member, so that the signal has a handler for the whole test; the default action of SIGTERM
    // would end the process.
    platform::SessionSignals session;
    QElapsedTimer timer;
    qint64 elapsed = 0;
};

TEST_F(SessionEnd, DamagedStoreWithARealMessageBoxUpEndsAtOnceAndIsNeverWritten)
{
    const QByteArray noise = testsupport::noiseBytes(4000, 88172645u);
    static const char kUtf16[] = "\xFF\xFE[\0Z\0P\0]\0\n\0";
    // The size is given because the bytes hold NULs, at the first of which a plain conversion
    // would stop. The 1 taken off is the literal's own terminator.
    const QByteArray utf16(kUtf16, sizeof kUtf16 - 1);
    for (const QByteArray& bytes : {noise, utf16, QByteArray()}) {
        // Each store starts afresh: read again, no message dismissed and no error counted yet.
        const settings::SettingsState settings;
        const platform::ProgramState program;
        const stdBGenlCommon::CommonState common;
        platform::setEndProgramHandler([this] { ++ended; });
        const QString path = settings::settingsFilePath("Quarno");
        QFile::remove(path);
        if (bytes.isEmpty())
            QDir().mkpath(path);  // a folder where the store should be
        else
            writeStore(bytes);
        // Real message boxes: the session ends while the first one waits for a user.
        platform::setMessageSink({});
        int boxes = 0;
        QTimer poll;
        // The timer runs inside the message box's own event loop. It counts the ticks that find a
        // box up, not the boxes, and raises the signal at the first one. A total of 1 therefore
        // also means that this box was gone by the next tick.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) && boxes++ == 0)
                ::raise(SIGTERM);
        });
        poll.start(20);
        ended = 0;
        loadWithSessionEndAtFirstMessage();
        poll.stop();
        EXPECT_EQ(boxes, 1) << "no later message waits for a user";
        EXPECT_EQ(ended, 1) << "the shutdown ran once Load had returned";
        EXPECT_LT(elapsed, 5000);
        EXPECT_FALSE(w->isVisible());
        if (bytes.isEmpty())
            EXPECT_TRUE(QFileInfo(path).isDir());
        else
            EXPECT_EQ(readAll(path), bytes);
        // Each pass makes its own window, so the old one goes first, and its connection to the
        // shared session with it.
        delete w.data();
        if (bytes.isEmpty())
            QDir(path).removeRecursively();
    }
}

TEST_F(SessionEnd, BadTickKeepsEveryStoredRow)
{
    QByteArray store = "[ZP]\n1=abc\n";
    for (int i = 2; i <= 20; ++i)
        store += QByteArray::number(i) + "=" + QByteArray::number(i % 2) + "\n";
    // Most rows have no path here and DPTH is missing altogether. Writing the rows back would add
    // lines such as "2=" under SPTH, so comparing the bytes shows it.
    store += "[SPTH]\n1=C:\\Data\\Reports\\*.*\n3=/three\n";
    writeStore(store);
    // Through the message seam: the first message waits, as a box would, until it is dismissed.
    platform::setMessageSink([this](const QString&, const QString& text, platform::MsgLook) {
        testsupport::messages().push_back({{}, text, platform::MsgLook::Plain});
        if (messages().size() != 1)
            return;
        ::raise(SIGTERM);
        // Waiting this way keeps the event loop running, which the signal needs in order to reach
        // EndSession while the message is still up.
        EXPECT_TRUE(QTest::qWaitFor([] { return platform::messagesDismissed(); }, 10000));
    });
    loadWithSessionEndAtFirstMessage();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.contains("FQuarnoMain.Form_Load"));
    EXPECT_TRUE(platform::messagesDismissed());
    EXPECT_EQ(ended, 1);
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(readAll(settings::settingsFilePath("Quarno")), store) << "no row was written back";
}

TEST_F(SessionEnd, AfterStartupTheShutdownRunsOnceTheOpenMessageIsClosed)
{
    start();
    ASSERT_TRUE(loaded);
    QObject::connect(&session, &platform::SessionSignals::sessionEnding, w.data(), [this] { w->EndSession(); });
    fillRow(4, "/four/*.*", "/four.zip");
    // With no row ticked, ZipSelected has nothing to do but show its message, and that message is
    // the one the signal has to interrupt.
    w->DeselectAll();
    platform::setMessageSink({});
    bool raised = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!raised && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            raised = true;
            ::raise(SIGTERM);
        }
    });
    poll.start(20);
    w->ZipSelected();  // "Nothing to zip." waits in its box
    EXPECT_TRUE(raised);
    EXPECT_EQ(ended, 0) << "the shutdown waits until the message's loop has returned";
    // By now ZipSelected has returned, and the postponed shutdown still needs the event loop to
    // run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended != 0; }, 5000));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(setting("SPTH", "4"), "/four/*.*");
    EXPECT_EQ(setting("ZP", "4"), "0");
}
