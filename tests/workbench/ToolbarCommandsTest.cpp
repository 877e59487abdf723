/*
 * Drives the main window's toolbar through synthetic mouse and key input, emitted signals and an
 * accessibility action, then checks fields, stored settings and messages. Most browse tests
 * install a modal handler that plays the user inside the dialog; one runs the dialog's real modal
 * loop, and destination browsing takes its answer from a preset file name. Which field a toolbar
 * browse fills depends on the path field that last lost focus, so these tests first move focus out
 * of the field they mean.
 */
#include "WorkbenchFixture.h"

#include "dialogs/FBrowse.h"
#include "dialogs/FileListBox.h"
#include "dialogs/FolderListBox.h"
#include "platform/Failure.h"
#include "platform/FileDialogBackend.h"
#include "platform/PictureBox.h"
#include "toolbar/CActiveTB.h"
#include "toolbar/FToolTip.h"
#include "workbench/PathField.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <functional>

using testsupport::messages;
using testsupport::messageTexts;

namespace {
// The centre of toolbar button i on the strip: buttons are 24 pixels wide from x = 4.
QPoint buttonCentre(int i) { return {4 + 24 * (i - 1) + 12, 16}; }
}  // namespace

// Adds toolbar clicks and scripted dialog answers to the main window fixture. Answers are
// process-wide hooks that must be in place before the click that needs them, because the click
// does not return until the handler has run.
class ToolbarCommands : public Workbench {
protected:
    // Hooks are cleared first, since the handler from answerBrowse captures this fixture and must
    // not outlive it. The browse dialog is then unloaded and events are pumped before the base
    // class closes and deletes the main window.
    void TearDown() override
    {
        FBrowse::setModalHandler({});
        platform::setNextFileName(QString());
        if (FBrowse* b = FBrowse::LoadedInstance())
            platform::LoadedForms::unload(b);
        testsupport::pumpEvents();
        Workbench::TearDown();
    }

    // A real press and release over toolbar button i.
    void clickToolbar(int i)
    {
        // For button 4 the centre is x = 4 + 24 * 3 + 12 = 88, y = 16. The move comes first so
        // that the pointer is over the button when it is pressed.
        platform::PictureBox* strip = w->pbActiveTB();
        QTest::mouseMove(strip, buttonCentre(i));
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, buttonCentre(i));
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, buttonCentre(i));
    }

    // Makes the given field the one last left: it takes the focus, then hands it to the tick box
    // of row 9, which is not a path field. The window must be active for the focus changes to
    // happen. A failing assertion here ends only this helper, not the calling test.
    void leaveField(QWidget* field)
    {
        ASSERT_TRUE(testsupport::activate(w));
        field->setFocus();
        w->ckbxDoZip(9)->setFocus();
    }

    // Answers the next browse dialog by opening a folder and maybe picking a file.
    void answerBrowse(const QString& folder, const QString& file, bool ok)
    {
        // The arguments are captured by value because the handler runs later, during the click.
        // The folder is set before the file so that the name is picked within that folder, and
        // whenShown runs before the button click, while the dialog is still unanswered.
        FBrowse::setModalHandler([this, folder, file, ok](FBrowse& b) {
            b.findChild<FolderListBox*>("plstFolders")->setPath(folder);
            if (!file.isEmpty())
                b.findChild<FileListBox*>("flstFiles")->setFileName(file);
            lastTitle = b.windowTitle();
            if (whenShown)
                whenShown();
            QTest::mouseClick(b.findChild<QPushButton*>(ok ? "cmdOK" : "cmdCancel"), Qt::LeftButton);
        });
    }
    // Title of the last dialog answered. Tests clear it when they need proof that a new dialog has
    // opened, as an old title would satisfy the same check.
    QString lastTitle;
    // Optional hook for looking at the program's state while the dialog is up; left empty, it is
    // skipped.
    std::function<void()> whenShown;
};

TEST_F(ToolbarCommands, SelectAllAndDeselectAllThroughRealClicksOnTheStrip)
{
    start();
    // One row is unticked beforehand so that select all has something to change.
    w->ckbxDoZip(4)->setCheckState(Qt::Unchecked);
    clickToolbar(1);
    for (int i = 1; i <= 20; ++i)
        EXPECT_TRUE(w->ckbxDoZip(i)->isChecked()) << i;
    clickToolbar(2);
    for (int i = 1; i <= 20; ++i)
        EXPECT_FALSE(w->ckbxDoZip(i)->isChecked()) << i;
    // Button 2 has just cleared every tick, so zipping the selected rows finds none and reports
    // it.
    clickToolbar(3);
    EXPECT_EQ(messageTexts(),
              QStringList {"Nothing to zip.  Select one or more rows and click on zip selected again."});
}

TEST_F(ToolbarCommands, SelectAllThenZipSelectedZipsAllTwentyRows)
{
    start();
    w->tbxPkPath()->setText(recordingZipper());
    for (int i = 1; i <= 20; ++i)
        fillRow(i, QString("/src/%1/*.*").arg(i), QString("/out/%1.zip").arg(i));
    // Deselecting first means that the twenty starts below can only come from the ticks set by
    // button 1.
    clickToolbar(2);
    clickToolbar(1);
    clickToolbar(3);
    // The size must be asserted before indexing: row i is at index i - 1, so row 20 reads
    // starts[19]. The destination is the first argument passed to the zipper.
    ASSERT_EQ(starts.size(), 20u);
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(starts[static_cast<size_t>(i - 1)].args.first(), QString("/out/%1.zip").arg(i));
    EXPECT_EQ(records(20).size(), 20u);
}

TEST_F(ToolbarCommands, ClickDispatchIgnoresOtherButtonNumbers)
{
    start();
    // The row is unticked so that a click wrongly taken as select all would show.
    w->ckbxDoZip(1)->setCheckState(Qt::Unchecked);
    // A release over no button raises Click with 0: nothing happens.
    QTest::mousePress(w->pbActiveTB(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 16));
    QTest::mouseRelease(w->pbActiveTB(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 16));
    EXPECT_FALSE(w->ckbxDoZip(1)->isChecked());
    EXPECT_TRUE(messages().empty());
}

TEST_F(ToolbarCommands, BrowseRightAfterStartupAsksForAField)
{
    start();
    bool opened = false;
    // The handler only notes that it was called, so the test can tell a refusal from a dialog that
    // opened and closed.
    FBrowse::setModalHandler([&](FBrowse&) { opened = true; });
    clickToolbar(4);
    EXPECT_EQ(messageTexts(),
              QStringList {"Put cursor on a source, destination, or PkZip path, and try browse again."});
    EXPECT_EQ(messages()[0].look, platform::MsgLook::Exclamation);
    EXPECT_FALSE(opened);
}

TEST_F(ToolbarCommands, SourceBrowseFillsTheRowLastLeftWithFolderOrFile)
{
    const QString dir = testsupport::tempDir();
    QDir().mkpath(dir + "/src dir");
    QFile f(dir + "/src dir/a.txt");
    f.open(QIODevice::WriteOnly);
    f.close();
    start();
    leaveField(w->tbxSourcePath(5));
    QTest::mouseClick(w->ckbxDoZip(9), Qt::LeftButton);  // a tick box does not change the field

    answerBrowse(dir + "/src dir", QString(), true);
    clickToolbar(4);
    EXPECT_EQ(lastTitle, "Browse for source path...");
    EXPECT_EQ(w->tbxSourcePath(5)->text(), dir + "/src dir/*.*");
    EXPECT_EQ(setting("Default Paths", "Source"), dir + "/src dir/");

    answerBrowse(dir + "/src dir", "a.txt", true);
    clickToolbar(4);
    EXPECT_EQ(w->tbxSourcePath(5)->text(), dir + "/src dir/a.txt");

    // A marker value replaces the stored folder, so a cancel that still wrote the setting would be
    // noticed even if the field stayed the same.
    settings::SaveSetting("Quarno", "Default Paths", "Source", "/before/");
    answerBrowse(dir, QString(), false);
    clickToolbar(4);
    EXPECT_EQ(w->tbxSourcePath(5)->text(), dir + "/src dir/a.txt") << "cancel changes nothing";
    EXPECT_EQ(setting("Default Paths", "Source"), "/before/");
    // Row 9 held the focus and was clicked, yet the browsed path must go to row 5 alone.
    EXPECT_TRUE(w->tbxSourcePath(9)->text().isEmpty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(ToolbarCommands, ZipperBrowseFillsTheZipperFieldAndWritesNoSetting)
{
    const QString dir = testsupport::tempDir();
    QFile f(dir + "/PKZIP.EXE");
    f.open(QIODevice::WriteOnly);
    f.close();
    start();
    leaveField(w->tbxPkPath());
    answerBrowse(dir, "PKZIP.EXE", true);
    clickToolbar(4);
    EXPECT_EQ(lastTitle, "Browse for PKZIP.EXE...");
    EXPECT_EQ(w->tbxPkPath()->text(), dir + "/PKZIP.EXE");
    // "<missing>" is the default the fixture's setting() returns for an absent key. Neither
    // leaving the empty field nor filling it from the dialog stores a zipper path.
    EXPECT_EQ(setting("PKPATH", "1"), "<missing>");
    EXPECT_EQ(setting("Default Paths", "Source"), "<missing>");
}

TEST_F(ToolbarCommands, DestinationBrowseUsesTheSaveDialog)
{
    const QString dir = testsupport::tempDir();
    start();
    w->tbxDestPath(3)->setText("/old.zip");
    leaveField(w->tbxDestPath(3));
    // An empty name makes the save dialog answer as if cancelled.
    platform::setNextFileName(QString());
    clickToolbar(4);
    EXPECT_EQ(w->tbxDestPath(3)->text(), "/old.zip") << "a cancelled save dialog changes nothing";

    platform::setNextFileName(dir + "/nightly");
    clickToolbar(4);
    // The chosen name "nightly" has no extension and receives ".Zip".
    EXPECT_EQ(w->tbxDestPath(3)->text(), dir + "/nightly.Zip");
    const auto record = platform::lastFileDialogRecord();
    EXPECT_EQ(record.lpstrTitle.value_or(QString()), "Browse for destination ZIP");
    EXPECT_EQ(record.Flags, 6u);
}

TEST_F(ToolbarCommands, ExitUnloadsTheTooltipAndTheHiddenBrowseDialogBeforeTheMainWindow)
{
    using stdBGenlCommon::IsLoaded;
    start();
    FBrowse& browse = FBrowse::Instance();  // loaded and hidden, as after a first use
    FToolTip::instance().ShowToolTip(" Select All ");
    // QPointer turns null when its widget is destroyed, so these can still be checked at the end,
    // when a raw pointer would dangle.
    QPointer<QWidget> dialog(&browse);
    QPointer<QWidget> tip(FToolTip::loaded());
    ASSERT_TRUE(tip);
    EXPECT_TRUE(IsLoaded(w) && IsLoaded(dialog) && IsLoaded(tip));
    EXPECT_FALSE(dialog->isVisible());

    // Each flag starts at the opposite of what is expected, so a handler that never ran would fail
    // the checks instead of passing them.
    bool dialogDuring = true, tipDuring = true, mainDuring = false;
    // This replaces the fixture's own handler, so it has to count the end itself. It samples the
    // load state at the moment the program ends, which the checks after the trigger could no
    // longer see.
    platform::setEndProgramHandler([&] {
        ++ended;
        dialogDuring = IsLoaded(dialog);
        tipDuring = IsLoaded(tip);
        mainDuring = IsLoaded(w);
    });
    w->findChild<QAction*>("mnuExit")->trigger();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(dialogDuring) << "the browse dialog is unloaded before the main window";
    EXPECT_FALSE(tipDuring) << "the tooltip window is unloaded before the main window";
    EXPECT_TRUE(mainDuring) << "the main window is last, still loaded while it shuts down";
    EXPECT_FALSE(IsLoaded(w) || IsLoaded(dialog) || IsLoaded(tip));
    // Being unloaded and being destroyed are checked separately: the widgets are expected to be
    // gone only once pending events have been processed.
    testsupport::pumpEvents();
    EXPECT_TRUE(dialog.isNull() && tip.isNull() && w.isNull());
}

// Signals are emitted directly here, not through the event loop, so a failure that the slot
// let through would reach the test instead of the application's last resort.
TEST_F(ToolbarCommands, FailuresInSlotsAreReportedInsideTheSlot)
{
    const QString eventLoop = "   Location:\t\tQuarno.EventLoop\r\n";
    start();
    leaveField(w->tbxSourcePath(5));
    // The exception is thrown while the browse command is running, so it travels back through the
    // slot that handles the mouse signal.
    FBrowse::setModalHandler([](FBrowse&) { throw platform::Failure(75, "the dialog failed"); });
    const QPoint at = buttonCentre(4);
    EXPECT_NO_THROW(emit w->pbActiveTB()->mouseUp(1, 0, static_cast<float>(at.x()), static_cast<float>(at.y())));
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.contains(eventLoop + "   Description:\tthe dialog failed\r\n"));

    // The save of a field losing the focus fails: the store has become a folder.
    const QString store = settings::settingsFilePath("Quarno");
    // Replacing the settings file with a folder of the same name makes the next write fail. The
    // folder has to be removed again further down, or later saves would fail too.
    ASSERT_TRUE(QFile::remove(store));
    ASSERT_TRUE(QDir().mkpath(store));
    w->tbxSourcePath(2)->setText("/typed");
    EXPECT_NO_THROW(emit w->tbxSourcePath(2)->lostFocus());
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_TRUE(messages()[1].text.contains(eventLoop));
    // The field is recorded as last left before its text is saved, so a failed save does not lose
    // track of it.
    EXPECT_EQ(w->LastPathField(), w->tbxSourcePath(2)) << "the step before the failing save ran";
    ASSERT_TRUE(QDir().rmdir(store));

    // Still answering: the next click on Browse opens the dialog for the field left last.
    answerBrowse(testsupport::tempDir(), QString(), false);
    // Cleared so that the title checked below must come from this click. Row 2 was the field left
    // last, hence a source browse.
    lastTitle.clear();
    clickToolbar(4);
    EXPECT_EQ(lastTitle, "Browse for source path...");
    EXPECT_EQ(messages().size(), 2u);
}

// The real modal loop each time; the pointer stays where the first click left it.
TEST_F(ToolbarCommands, BrowseAnswersTheFirstClickAfterTheDialogClosedAnyWay)
{
    // Each entry pairs a label for failure messages with one way to close the dialog. Keys and the
    // close event go to the native window handle, not to a widget, so they take the route of
    // window system input.
    const struct {
        const char* how;
        std::function<void(FBrowse&)> close;
    } closings[] = {
        {"Esc to its window", [](FBrowse& b) { QTest::keyClick(b.windowHandle(), Qt::Key_Escape); }},
        {"close box",
         [](FBrowse& b) {
             QCloseEvent ev;
             QCoreApplication::sendEvent(b.windowHandle(), &ev);
         }},
        {"Enter to its window", [](FBrowse& b) { QTest::keyClick(b.windowHandle(), Qt::Key_Return); }},
        {"Cancel", [](FBrowse& b) { QTest::mouseClick(b.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton); }},
        {"OK", [](FBrowse& b) { QTest::mouseClick(b.findChild<QPushButton*>("cmdOK"), Qt::LeftButton); }},
    };
    settings::SaveSetting("Quarno", "Default Paths", "Source", testsupport::tempDir());
    start();
    leaveField(w->tbxSourcePath(1));
    platform::PictureBox* strip = w->pbActiveTB();
    const QPoint at = buttonCentre(4);
    QTest::mouseMove(strip, at);
    int opened = 0;
    const char* previous = "nothing";
    for (const auto& c : closings) {
        bool timedOut = false;
        // Queued before the press because the release blocks in the dialog's modal loop; the timer
        // fires from inside that loop and closes the dialog. It counts an opening only if the
        // dialog is really visible.
        QTimer::singleShot(0, [&] {
            FBrowse* b = FBrowse::LoadedInstance();
            if (b && b->isVisible()) {
                ++opened;
                c.close(*b);
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // If a way of closing does not work, this rejects the dialog after five seconds, so the
        // test fails with a message instead of hanging.
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            if (FBrowse* b = FBrowse::LoadedInstance())
                b->done(QDialog::Rejected);
        });
        watchdog.start(5000);
        const int before = opened;
        QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at);
        // Exactly one more opening per click. A failure points at the previous way of closing,
        // since that is what would have left the strip deaf to this click.
        EXPECT_EQ(opened, before + 1) << "the click after closing by " << previous;
        EXPECT_FALSE(timedOut) << c.how << " did not close the dialog";
        ASSERT_NE(FBrowse::LoadedInstance(), nullptr);
        EXPECT_FALSE(FBrowse::LoadedInstance()->isVisible());
        // A mouse grab left behind would send the next click to the wrong widget.
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "after " << c.how;
        previous = c.how;
    }
    EXPECT_TRUE(messages().empty());
}

// Ctrl+O and a press of the toolbar's Browse by assistive technology both browse for the field
// being typed in, not for the zipper field left before it.
TEST_F(ToolbarCommands, CtrlOAndAnAssistivePressBrowseForTheFieldBeingTypedIn)
{
    start();
    const std::pair<const char*, std::function<void(PathField*)>> ways[] = {
        {"Ctrl+O", [](PathField* field) { QTest::keyClick(field, Qt::Key_O, Qt::ControlModifier); }},
        {"assistive press",
         [this](PathField*) {
             // Accessible children count from 0, so child 3 is toolbar button 4. The assertion on
             // its name guards against a changed button order.
             QAccessibleInterface* browse = QAccessible::queryAccessibleInterface(w->pbActiveTB())->child(3);
             ASSERT_EQ(browse->text(QAccessible::Name), "Browse");
             browse->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
             // The press must return before the dialog opens, so the test then waits, running the
             // event loop, until the handler has set the title.
             EXPECT_TRUE(lastTitle.isEmpty()) << "the dialog opened inside the press";
             EXPECT_TRUE(QTest::qWaitFor([this] { return !lastTitle.isEmpty(); }));
         }},
    };
    int row = 5;
    for (const auto& [name, press] : ways) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(testsupport::activate(w));
        w->tbxPkPath()->setFocus();
        PathField* field = w->tbxSourcePath(row);
        field->setFocus();
        // Focus has moved into the source field, but the zipper field is still the last one left.
        // This is the state in which a browse could pick the wrong field.
        ASSERT_EQ(w->LastPathField(), w->tbxPkPath());
        QTest::keyClicks(field, "x");
        const QString dir = testsupport::tempDir();
        lastTitle.clear();
        QString savedWhenShown;
        // Reads the store while the dialog is open, which separates a save made before browsing
        // from one made afterwards.
        whenShown = [&] { savedWhenShown = setting("SPTH", QString::number(row)); };
        answerBrowse(dir, QString(), true);
        press(field);
        EXPECT_EQ(lastTitle, "Browse for source path...");
        EXPECT_EQ(field->text(), dir + "/*.*");
        EXPECT_EQ(savedWhenShown, "x") << "left for the command, the field was saved first";
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_TRUE(w->tbxPkPath()->text().isEmpty());
        // Each way gets a row of its own, 5 for Ctrl+O and 6 for the assistive press, so the
        // second starts with an untouched field.
        ++row;
    }
    EXPECT_TRUE(messages().empty());
}

TEST_F(ToolbarCommands, CtrlZInTheFieldTakesBackWhatBrowsePutThere)
{
    const QString dir = testsupport::tempDir();
    QFile f(dir + "/PKZIP.EXE");
    f.open(QIODevice::WriteOnly);
    f.close();
    start();
    ASSERT_TRUE(testsupport::activate(w));
    struct Case {
        const char* name;
        PathField* field;
        std::function<void()> answer;
        QString browsed;
    };
    const Case cases[] = {
        {"source", w->tbxSourcePath(5), [&] { answerBrowse(dir, QString(), true); }, dir + "/*.*"},
        {"zipper", w->tbxPkPath(), [&] { answerBrowse(dir, "PKZIP.EXE", true); }, dir + "/PKZIP.EXE"},
        {"destination", w->tbxDestPath(5), [&] { platform::setNextFileName(dir + "/nightly"); }, dir + "/nightly.Zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathField* field = c.field;
        // The first part is set by code and the rest is typed at the end, giving
        // "/data/src/f2.txt". A single undo must remove only the browsed text and leave the typing
        // in place.
        field->setText("/data/");
        field->setFocus();
        field->end(false);
        QTest::keyClicks(field, "src/f2.txt");
        c.answer();
        QTest::keyClick(field, Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(field->text(), c.browsed);
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(field->text(), "/data/src/f2.txt") << "one undo brings back what was typed";
        // Moving the focus away makes the field save its text, which the settings checks after the
        // loop rely on.
        w->ckbxDoZip(9)->setFocus();
    }
    // Leaving the fields saved what they held then, as ever.
    EXPECT_EQ(setting("SPTH", "5"), "/data/src/f2.txt");
    EXPECT_EQ(setting("DPTH", "5"), "/data/src/f2.txt");
    // Undo restores the field only; the default folder stored by the browse stays.
    EXPECT_EQ(setting("Default Paths", "Source"), dir + "/");
    EXPECT_TRUE(messages().empty());
}
