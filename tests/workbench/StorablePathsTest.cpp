/*
 * Checks that a path field and the settings file agree, and that trouble in the store costs no
 * more than it must. Characters the file cannot hold are dropped on their way into a field, a
 * damaged line loses only its own value, and a folder that may not be written is reported once and
 * left unchanged. A field is saved when it loses the focus, so the tests move the focus in and out
 * with focus and leave, while closing the window saves the rows together. A restart or a new
 * SettingsState takes the place of the next run.
 */
#include "WorkbenchFixture.h"

#include "settings/SettingsState.h"
#include "workbench/PathField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>

#include <sys/stat.h>

using testsupport::messages;

namespace {
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// ASSERT_TRUE needs a function that returns void, and when it fails it leaves only this helper;
// the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

class StorablePaths : public Workbench {
protected:
    void focus(QWidget* wdg)
    {
        ASSERT_TRUE(testsupport::activate(w));
        wdg->setFocus();
        QApplication::processEvents();
    }
    // Moves the focus to a control that is not a path field, which makes the field left behind
    // save its text. The button only gets the focus and is not pressed, so no row is zipped.
    void leave()
    {
        w->cmdZip(20)->setFocus();
        QApplication::processEvents();
    }
};

TEST_F(StorablePaths, WhatTheStoreCannotHoldNeverReachesAField)
{
    start();
    PathField* box = w->tbxSourcePath(1);
    focus(box);
    // What arrives, and how: the field keeps the rest and the caret stays behind it.
    const struct {
        const char* how;
        // Kept as a function so that the text arrives only after the field has been cleared for
        // its case, and so that each paste fills the clipboard just before it is used.
        std::function<void()> arrive;
        QString shown;
    } cases[] = {
        {"paste",
         [&] {
             // The length is given because the text holds a NUL, where reading would otherwise
             // stop. Of the 12 units the NUL, the carriage return and the line feed are dropped,
             // which leaves the 9 of "/tmp/ab/c".
             QGuiApplication::clipboard()->setText(QString::fromUtf16(u"/tmp/a\0b\r\n/c", 12));
             box->paste();
         },
         "/tmp/ab/c"},
        {"Edit > Paste",
         [&] {
             // Here the NULs stand at both ends, and the text comes through the menu item, which
             // has to find the field by itself.
             QGuiApplication::clipboard()->setText(QString::fromUtf16(u"\0/x\ny\0", 6));
             w->findChild<QAction*>("mnuPaste")->trigger();
         },
         "/xy"},
        {"typing",
         [&] {
             // One key event can carry several characters, more than a keyClick would send, so it
             // is built and sent by hand.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf16(u"/k\0e\ny", 6));
             QCoreApplication::sendEvent(box, &press);
         },
         "/key"},
        {"input method",
         [&] {
             // Text committed by an input method comes without key presses, so filtering those
             // alone would let it through.
             QInputMethodEvent im;
             im.setCommitString(QString::fromUtf16(u"/i\r\0m", 5));
             QCoreApplication::sendEvent(box, &im);
         },
         "/im"},
        {"set by the program", [&] { box->setText(QString::fromUtf16(u"/set\0by\nprogram", 15)); }, "/setbyprogram"},
        {"half a character", [&] { box->setText(QString(QChar(0xD83D)) + "/half" + QChar(0xDE00)); }, "/half"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        box->clear();
        c.arrive();
        EXPECT_EQ(box->text(), c.shown);
        EXPECT_EQ(box->cursorPosition(), c.shown.size());
        leave();
        EXPECT_EQ(setting("SPTH", "1"), c.shown) << "stored as shown";
        // Leaving the field to save it took the focus away, and the next case needs it there
        // again.
        focus(box);
    }
    // Pasted into the middle, the caret lands after what was pasted.
    box->setText("/ab");
    box->setCursorPosition(2);
    QGuiApplication::clipboard()->setText(QString::fromUtf16(u"X\0Y", 3));
    box->paste();
    EXPECT_EQ(box->text(), "/aXYb");
    // The caret stood at 2 and two of the three pasted units were kept, so it ends at 4. Counting
    // the dropped NUL as well would give 5, behind the "b".
    EXPECT_EQ(box->cursorPosition(), 4);
    w->findChild<QAction*>("mnuExit")->trigger();
    EXPECT_TRUE(messages().empty());
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    EXPECT_NO_THROW(settings::checkSettingsStore("Quarno")) << "the store reads back whole";
    EXPECT_EQ(setting("SPTH", "1"), "/aXYb");
}

TEST_F(StorablePaths, OneBadLineLosesOnlyItsRowAndIsToldOnceAndKept)
{
    const QString path = settings::settingsFilePath("Quarno");
    QByteArray file = "[ZP]\n1=1\n2=0\n3=0\n[SPTH]\n";
    // The NUL is added as a single character, since a string literal would be cut off at it. The
    // line is the sixth of the file: [ZP] with its three keys, then [SPTH], come before it. The
    // message names that number.
    const QByteArray bad = QByteArray("1=/tmp/a") + '\0' + "b";
    file += bad + "\n2=/two\n[DPTH]\n1=/one.zip\n2=/two.zip\n[PKPATH]\n1=/pk/PKZIP.EXE\n";
    writeFile(path, file);
    start();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.contains("FQuarnoMain.Form_Load")) << messages()[0].text.toStdString();
    EXPECT_TRUE(messages()[0].text.contains("damaged line (line 6: it holds a NUL character)"))
        << messages()[0].text.toStdString();
    EXPECT_TRUE(w->tbxSourcePath(1)->text().isEmpty());
    EXPECT_EQ(w->tbxSourcePath(2)->text(), "/two");
    // Only the source of row 1 is lost. Its destination comes from a line of its own and is loaded
    // as usual.
    EXPECT_EQ(w->tbxDestPath(1)->text(), "/one.zip");
    EXPECT_EQ(w->tbxDestPath(2)->text(), "/two.zip");
    EXPECT_EQ(w->tbxPkPath()->text(), "/pk/PKZIP.EXE");
    EXPECT_TRUE(w->ckbxDoZip(1)->isChecked());
    EXPECT_FALSE(w->ckbxDoZip(2)->isChecked());
    EXPECT_FALSE(w->ckbxDoZip(3)->isChecked());
    EXPECT_TRUE(w->ckbxDoZip(4)->isChecked());

    // Saving goes on for every other key; the bad line stays as it was.
    w->tbxDestPath(2)->setText("/changed.zip");
    w->ckbxDoZip(3)->setCheckState(Qt::Checked);
    w->findChild<QAction*>("mnuExit")->trigger();
    EXPECT_EQ(messages().size(), 1u) << "told once";
    const QByteArray after = readFile(path);
    // The field of row 1 is empty at the exit, yet this key is not written, or the damaged text
    // would be replaced by "1=".
    EXPECT_TRUE(after.contains("\n" + bad + "\n2=/two\n")) << "kept byte for byte";
    EXPECT_TRUE(after.contains("2=/changed.zip\n"));
    EXPECT_EQ(setting("ZP", "3"), "1");
    EXPECT_EQ(setting("ZP", "20"), "1");
}

TEST_F(StorablePaths, LongPathComesBackWholeAndIsWrittenBackUnchanged)
{
    const QString path = settings::settingsFilePath("Quarno");
    const QByteArray file = "[DPTH]\n2=" + QByteArray(100000, 'X') + "\n";
    writeFile(path, file);
    start();
    EXPECT_EQ(w->tbxDestPath(2)->text().size(), 100000);
    w->findChild<QAction*>("mnuExit")->trigger();
    const QByteArray after = readFile(path);
    // The save adds the keys that were not stored yet, such as the other rows of DPTH. They come
    // after the old text, so the file must still begin with it.
    EXPECT_TRUE(after.startsWith(file)) << "the line is unchanged";
    EXPECT_EQ(after.count('X'), 100000);

    // Typed at the end of a long field, past the old limit of 32,767.
    restart();
    PathField* box = w->tbxDestPath(2);
    focus(box);
    // Moves the caret behind the last character without selecting, so that the typed text is added
    // and replaces nothing.
    box->end(false);
    QTest::keyClicks(box, "/y");
    leave();
    EXPECT_EQ(setting("DPTH", "2"), QString(100000, 'X') + "/y");
}

// A kiosk: the settings folder may not be written. The start says so once; the rows are edited
// and zipped all the same, with no further message, and nothing on disk changes.
TEST_F(StorablePaths, ReadOnlySettingsFolderIsToldOnceAndTheRunGoesOnWithoutSaving)
{
    // Permission bits do not hold back root, so the test needs a run without those rights. When
    // the helper returns true, this process has nothing left to do.
    if (testsupport::rerunUnprivileged())
        return;
    const QString path = settings::settingsFilePath("Quarno");
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray stored = "[SPTH]\n1=/kept/*.*\n[DPTH]\n1=/kept.zip\n";
    writeFile(path, stored);
    const QByteArray folderName = QFile::encodeName(folder);
    // The folder can still be read and searched, but no file can be created, renamed or removed in
    // it.
    ASSERT_EQ(::chmod(folderName.constData(), 0555), 0);
    // Gives the folder its write permission back on every way out of the test, a failed ASSERT
    // included, so that it can be cleaned up.
    const struct Writable {
        QByteArray name;
        ~Writable() { ::chmod(name.constData(), 0755); }
    } writableAfter {folderName};
    // Hidden entries are listed too, so a temporary or lock file left behind by an attempt to save
    // would show.
    const auto listing = [&] { return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    const QStringList before = listing();

    start();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(messages().size(), 1u);
    const QString told = messages()[0].text;
    EXPECT_TRUE(told.startsWith("Quarno cannot save its settings: the settings folder " + folder
                                + " may not be written (Permission denied)."))
        << told.toStdString();
    EXPECT_TRUE(told.contains("no change is kept after Quarno closes")) << told.toStdString();
    EXPECT_EQ(messages()[0].look, platform::MsgLook::Exclamation);
    EXPECT_EQ(w->tbxSourcePath(1)->text(), "/kept/*.*");

    const QString zipper = recordingZipper();
    w->tbxPkPath()->setText(zipper);
    for (PathField* field : {w->tbxSourcePath(2), w->tbxDestPath(2), w->tbxSourcePath(1)}) {
        // Each pass through this loop leaves a changed field and so asks for a save that cannot
        // reach the disk. The message count checked at the end shows that none of them is reported
        // again.
        focus(field);
        field->setText(field == w->tbxDestPath(2) ? "/new.zip" : "/new/*.*");
        leave();
    }
    w->ckbxDoZip(3)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(w->cmdZip(2), Qt::LeftButton);
    const auto recs = records(1);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0], (QStringList {"/new.zip", "/new/*.*", "show=4", "screen=" + w->screen()->name()}));
    EXPECT_EQ(setting("SPTH", "1"), "/new/*.*") << "the run keeps what the user did";
    EXPECT_EQ(setting("PKPATH", "1"), zipper);
    w->close();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(messages().size(), 1u) << messages().back().text.toStdString();
    EXPECT_EQ(readFile(path), stored);
    EXPECT_EQ(listing(), before);

    // Told again at the next start, which finds the rows as they were stored.
    testsupport::clearMessages();
    // Drops the values held in memory, so the next start sees only what is on disk: row 1 as it
    // was stored and row 2 empty.
    const settings::SettingsState nextRun;
    start();
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_EQ(w->tbxSourcePath(1)->text(), "/kept/*.*");
    EXPECT_TRUE(w->tbxSourcePath(2)->text().isEmpty());
}
