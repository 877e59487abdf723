/*
 * Checks how a row's source and destination become a zipper start, one row at a time through its
 * button or for all ticked rows through ZipSelected. Two views of a start are compared: the
 * fixture's observer collects the program and arguments passed on, while the recording zipper
 * reports what the started process received. Failing rows are judged by their messages, by the
 * absence of starts and by whether the zipper path was stored.
 */
#include "WorkbenchFixture.h"

#include "workbench/PathField.h"

#include <QCoreApplication>

using testsupport::messages;
using testsupport::messageTexts;

// Spaces and accented letters in both paths must arrive as two whole arguments, destination first,
// though the row shows the source first.
TEST_F(Workbench, RowZipButtonStartsTheZipperWithDestinationAndSourceWhole)
{
    start();
    const QString zipper = recordingZipper();
    const QString source = "/data/my reports/Übersicht näher/*.*";
    const QString dest = "/out/résumé archive.zip";
    w->tbxPkPath()->setText(zipper);
    fillRow(4, source, dest);
    w->ckbxDoZip(4)->setCheckState(Qt::Unchecked);  // the row's own button ignores the tick
    QTest::mouseClick(w->cmdZip(4), Qt::LeftButton);
    const auto recs = records(1);
    ASSERT_EQ(recs.size(), 1u);
    // A record holds the arguments followed by the show state and the screen name the process was
    // given.
    EXPECT_EQ(recs[0], (QStringList {dest, source, "show=4", "screen=" + w->screen()->name()}))
        << "the zipper's window opens on our screen";
    EXPECT_EQ(setting("PKPATH", "1"), zipper);
    EXPECT_TRUE(messages().empty());
}

// The screen named in our own environment is never handed on: only the one asked for.
TEST_F(Workbench, TheStartedZipperGetsTheScreenAskedForOrNone)
{
    const QString zipper = recordingZipper();
    // Set before the start so that a child simply inheriting our environment would report
    // "Stale-1". The fixture's TearDown removes the variable.
    qputenv("QUARNO_SCREEN", "Stale-1");
    for (const QString& asked : {QString("DP-2"), QString()}) {
        // Emptied on each pass so that the one record read back belongs to this start.
        recorder->clear();
        platform::StartDetached(zipper, {"/out/a.zip", "/src/*.*"}, platform::ShowState::ShowNoActivate, asked);
        const auto recs = records(1);
        ASSERT_EQ(recs.size(), 1u);
        // With no screen asked for, the expected entry is a bare "screen=", which shows that the
        // stale name was removed and not just left alone.
        EXPECT_EQ(recs[0], (QStringList {"/out/a.zip", "/src/*.*", "show=4", "screen=" + asked}));
    }
}

// A relative path that begins with '-' would be taken for options; it goes as "./-...".
TEST_F(Workbench, PathsThatLookLikeOptionsStayPaths)
{
    start();
    w->tbxPkPath()->setText(recordingZipper());
    const struct {
        QString source, dest, sourceArg, destArg;
    } cases[] = {
        {"-src/*.*", "-nightly.zip", "./-src/*.*", "./-nightly.zip"},
        {"-", "--", "./-", "./--"},
        {"/data/-src/*.*", "out/-n.zip", "/data/-src/*.*", "out/-n.zip"},  // not at the start: unchanged
        {"./-src/*.*", "x-.zip", "./-src/*.*", "x-.zip"},
    };
    for (const auto& c : cases) {
        // Each case must produce exactly one start, so the earlier ones are dropped first.
        starts.clear();
        fillRow(5, c.source, c.dest);
        QTest::mouseClick(w->cmdZip(5), Qt::LeftButton);
        ASSERT_EQ(starts.size(), 1u) << c.dest.toStdString();
        // Only the argument is rewritten: "-nightly.zip" is passed as "./-nightly.zip", while
        // "out/-n.zip" passes as it is because its first character is not a dash.
        EXPECT_EQ(starts[0].args, (QStringList {c.destArg, c.sourceArg}));
        EXPECT_EQ(w->tbxDestPath(5)->text(), c.dest) << "the field keeps what was typed";
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(Workbench, RowWithAnEmptyPathStartsNothingAndWritesNothing)
{
    start();
    w->tbxPkPath()->setText(recordingZipper());
    const struct {
        QString source, dest;
    } cases[] = {{"", "/out/a.zip"}, {"/src/*.*", ""}, {"", ""}};
    // Either path missing, or both, gives the same single message.
    for (const auto& c : cases) {
        testsupport::clearMessages();
        fillRow(6, c.source, c.dest);
        QTest::mouseClick(w->cmdZip(6), Qt::LeftButton);
        EXPECT_EQ(messageTexts(), QStringList {"Source or destination path not specified"});
        EXPECT_EQ(messages()[0].look, platform::MsgLook::Plain);
    }
    EXPECT_TRUE(starts.empty());
    // The paths are checked before the zipper path is saved, so a refused row leaves the store
    // untouched even though the zipper field was filled.
    EXPECT_EQ(setting("PKPATH", "1"), "<missing>");
}

TEST_F(Workbench, EmptyZipperFieldUsesTheZipperBesideTheProgram)
{
    start();
    fillRow(2, "/nonexistent-src/*.*", testsupport::tempDir() + "/a.zip");
    QTest::mouseClick(w->cmdZip(2), Qt::LeftButton);
    const QString expected = QCoreApplication::applicationDirPath() + "/PKZIP.EXE";
    // At least one, not exactly one: a second message follows when no zipper exists beside the
    // test program.
    ASSERT_GE(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, "Path to PKZIP not specified\r\nDefault is to look for PKZIP in path to Quarno");
    EXPECT_EQ(messages()[0].look, platform::MsgLook::Plain);
    EXPECT_EQ(setting("PKPATH", "1"), expected);
    EXPECT_TRUE(w->tbxPkPath()->text().isEmpty()) << "the field on screen is not changed";
    // The outcome depends on the folder the tests run from, so both are accepted: a start of that
    // program, or the wrong path message.
    if (QFileInfo::exists(expected)) {
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].program, expected);
    } else {
        EXPECT_EQ(messages().back().text, "Wrong PKZIP path.  Enter a valid path to PKZIP.EXE, ending with a \\");
    }
    // The default went to the store and not to the field, so it appears on screen only once a new
    // window loads its settings.
    w->close();
    restart();
    EXPECT_EQ(w->tbxPkPath()->text(), expected);
}

TEST_F(Workbench, ZipperThatCannotStartShowsItsMessageAndTheWindowStaysUsable)
{
    const QString dir = testsupport::tempDir();
    QFile plain(dir + "/not executable");
    plain.open(QIODevice::WriteOnly);
    plain.write("#!/bin/sh\n");
    plain.close();
    // Read and write permission without execute makes a file that exists but cannot be run, which
    // must be told apart from a missing file and from a folder.
    plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const struct {
        QString zipper;
        QString message;
    } cases[] = {
        {dir + "/missing/PKZIP.EXE", "Wrong PKZIP path.  Enter a valid path to PKZIP.EXE, ending with a \\"},
        {dir + "/not executable",
         "Error 70, Permission denied: " + dir + "/not executable cannot be run, occured while zipping file"},
        {dir, "Error 75, " + dir + " is a folder, not a program, occured while zipping file"},
    };
    start();
    fillRow(1, "/src/*.*", "/out/a.zip");
    for (const auto& c : cases) {
        testsupport::clearMessages();
        w->tbxPkPath()->setText(c.zipper);
        QTest::mouseClick(w->cmdZip(1), Qt::LeftButton);
        ASSERT_EQ(messageTexts(), QStringList {c.message});
        EXPECT_EQ(messages()[0].look, platform::MsgLook::Exclamation);
        // Storing happens before the start is tried, so even a path that fails is remembered.
        EXPECT_EQ(setting("PKPATH", "1"), c.zipper) << "the failing path is stored first";
    }
    EXPECT_TRUE(starts.empty());
    // Still usable: a good zipper works right after.
    w->tbxPkPath()->setText(recordingZipper());
    // The row's paths were filled once before the loop, and only the zipper has changed, so
    // success here shows that the failures left nothing behind.
    QTest::mouseClick(w->cmdZip(1), Qt::LeftButton);
    EXPECT_EQ(records(1).size(), 1u);
}

TEST_F(Workbench, ZipSelectedStartsEveryTickedRowInRowOrder)
{
    start();
    const QString zipper = recordingZipper();
    w->tbxPkPath()->setText(zipper);
    for (int i = 1; i <= 20; ++i)
        w->ckbxDoZip(i)->setCheckState(Qt::Unchecked);
    // Filled and ticked out of order on purpose: the starts must come as 3, 7, 12, following the
    // row numbers and not the order of ticking.
    for (int i : {12, 3, 7}) {
        fillRow(i, QString("/src/%1/*.*").arg(i), QString("/out/%1.zip").arg(i));
        w->ckbxDoZip(i)->setCheckState(Qt::Checked);
    }
    w->ZipSelected();
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[0].args, (QStringList {"/out/3.zip", "/src/3/*.*"}));
    EXPECT_EQ(starts[1].args, (QStringList {"/out/7.zip", "/src/7/*.*"}));
    EXPECT_EQ(starts[2].args, (QStringList {"/out/12.zip", "/src/12/*.*"}));
    EXPECT_EQ(records(3).size(), 3u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(Workbench, ZipSelectedCountsTickedRowsThatFailTheirChecks)
{
    start();
    w->tbxPkPath()->setText(recordingZipper());
    // Only row 5 is ticked, and its paths are left empty.
    for (int i = 1; i <= 20; ++i)
        w->ckbxDoZip(i)->setCheckState(i == 5 ? Qt::Checked : Qt::Unchecked);
    w->ZipSelected();
    // A ticked row counts as selected even when it fails its check, so only its own message
    // appears and not the one about having nothing to zip.
    EXPECT_EQ(messageTexts(), QStringList {"Source or destination path not specified"});

    testsupport::clearMessages();
    w->ckbxDoZip(5)->setCheckState(Qt::Unchecked);
    w->ZipSelected();
    EXPECT_EQ(messageTexts(),
              QStringList {"Nothing to zip.  Select one or more rows and click on zip selected again."});
    EXPECT_EQ(messages()[0].look, platform::MsgLook::Information);
    EXPECT_TRUE(starts.empty());
}

// The default path is worked out afresh for each row, because using it does not fill the zipper
// field; three ticked rows therefore show the message three times.
TEST_F(Workbench, EachTickedRowWithAnEmptyZipperFieldShowsTheDefaultMessage)
{
    start();
    for (int i = 1; i <= 20; ++i)
        w->ckbxDoZip(i)->setCheckState(i <= 3 ? Qt::Checked : Qt::Unchecked);
    for (int i = 1; i <= 3; ++i)
        fillRow(i, "/nonexistent/*.*", testsupport::tempDir() + QString("/%1.zip").arg(i));
    w->ZipSelected();
    // Counts this one text instead of comparing the whole list, since starting the default zipper
    // may add messages of its own.
    EXPECT_EQ(messageTexts().count("Path to PKZIP not specified\r\nDefault is to look for PKZIP in path to Quarno"), 3);
    EXPECT_TRUE(w->tbxPkPath()->text().isEmpty());
}
