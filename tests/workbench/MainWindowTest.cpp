/*
 * Runs the main window from start to shutdown and checks what it shows, what it stores and what a
 * second start brings back. A test may first fill the settings store or set the screen size, then
 * calls start, acts on the window's controls and, where saving matters, ends the run by close, the
 * exit item or a signal. The counter ended tells that the program's end was reached, messages
 * collects what the user would have been told, and setting reads single stored values. Rows run
 * from 1 to 20 and are stored under SPTH, DPTH and ZP, with the row number as the key.
 */
#include "WorkbenchFixture.h"

#include "platform/PictureBox.h"
#include "platform/SessionSignals.h"
#include "settings/SettingsState.h"
#include "workbench/PathField.h"

#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>

#include <csignal>

using testsupport::messages;
using testsupport::messageTexts;

TEST_F(Workbench, FirstStartWithAnEmptyStore)
{
    start();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Quarno");
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(w->ckbxDoZip(i)->checkState(), Qt::Checked) << i;
        EXPECT_TRUE(w->tbxSourcePath(i)->text().isEmpty());
        EXPECT_TRUE(w->tbxDestPath(i)->text().isEmpty());
        EXPECT_EQ(w->cmdZip(i)->text(), "Zip");
        EXPECT_EQ(w->cmdZip(i)->toolTip(), "Zip this row");
    }
    EXPECT_TRUE(w->tbxPkPath()->text().isEmpty());
    EXPECT_TRUE(messages().empty());
    // Loading also registers the window in the shared form state. The About box test further down
    // counts on CurrentForm coming back to this value.
    EXPECT_EQ(stdBGenlCommon::MainForm, w.data());
    EXPECT_EQ(stdBGenlCommon::CurrentForm, w.data());
    EXPECT_TRUE(stdBGenlCommon::IsLoaded(w));
}

TEST_F(Workbench, LayoutFollowsTheDesignTable)
{
    start();
    // 15 twips per pixel at 96 DPI.
    EXPECT_EQ(w->centralWidget()->size(), QSize(639, 386));
    EXPECT_EQ(w->tbxSourcePath(1)->geometry(), QRect(46, 0, 262, 19));
    EXPECT_EQ(w->tbxDestPath(1)->geometry(), QRect(315, 0, 257, 19));
    // The row pitch of 324 twips is 21.6 pixels, rounded to 22 here. Each row is rounded from its
    // own twips, so the error does not add up: row 20 lies at 410, where 19 steps of 22 pixels
    // would give 418.
    EXPECT_EQ(w->tbxDestPath(2)->geometry(), QRect(315, 22, 257, 19));
    EXPECT_EQ(w->tbxSourcePath(11)->y(), 215);  // 324 x 10 - 12 twips
    EXPECT_EQ(w->tbxSourcePath(20)->y(), 410);
    EXPECT_EQ(w->cmdZip(20)->geometry(), QRect(580, 410, 27, 20));
    // The tick marks do not share one offset: 1992 / 15 = 132.8 gives 133 for row 7 and 2304 / 15
    // = 153.6 gives 154 for row 8, so these two are 21 pixels apart, not 22.
    EXPECT_EQ(w->ckbxDoZip(7)->y(), 133);  // 324 x 6 + 48 twips
    EXPECT_EQ(w->ckbxDoZip(8)->y(), 154);  // 324 x 7 + 36 twips
    EXPECT_EQ(w->tbxPkPath()->geometry(), QRect(387, 4, 229, 19));
    EXPECT_EQ(w->pbActiveTB()->height(), 35);
    QStringList menus;
    for (QAction* a : w->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList {"&Edit", "&Help  ", "E&xit"}));
    EXPECT_EQ(w->findChild<QLabel*>("lblSceFolder")->text(), "Source folder:");
    EXPECT_EQ(w->findChild<QLabel*>("lblDestZip")->text(), "Destination Zip:");
    EXPECT_EQ(w->findChild<QLabel*>("lblPkPath")->text(), "Full Path to PKZIP.EXE:");
}

TEST_F(Workbench, TickMarksSurviveARestart)
{
    start();
    w->ckbxDoZip(3)->setCheckState(Qt::Unchecked);
    w->ckbxDoZip(7)->setCheckState(Qt::Unchecked);
    w->close();
    EXPECT_EQ(ended, 1);
    // A tick is stored as 1 or 0, not as the value of Qt::Checked, which is 2. All rows are
    // written, not just the two that were changed.
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(setting("ZP", QString::number(i)), (i == 3 || i == 7) ? "0" : "1") << i;
    restart();
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(w->ckbxDoZip(i)->isChecked(), i != 3 && i != 7) << i;
}

// Row by row, the source, then the destination, then the tick mark: on an empty store the
// order of the writes is the order of the sections in the file.
TEST_F(Workbench, ShutdownSavesEachRowsPathsBeforeItsTickMark)
{
    start();
    fillRow(2, "/two/*.*", "/two.zip");
    w->ckbxDoZip(2)->setCheckState(Qt::Unchecked);
    w->close();
    EXPECT_EQ(ended, 1);
    const struct {
        QByteArray section, row2, others;
    } sections[] = {{"SPTH", "/two/*.*", ""}, {"DPTH", "/two.zip", ""}, {"ZP", "0", "1"}};
    QByteArray expected;
    // Sections are parted by an empty line, which is why each header but the first begins with a
    // newline. An empty path still gets its line, such as "1=" under SPTH, while ZP gives "1=1"
    // and, for row 2, "2=0".
    for (const auto& s : sections) {
        expected += (expected.isEmpty() ? "[" : "\n[") + s.section + "]\n";
        for (int i = 1; i <= 20; ++i)
            expected += QByteArray::number(i) + "=" + (i == 2 ? s.row2 : s.others) + "\n";
    }
    // Read as raw bytes, because the order of the writes shows only in the file and not through
    // setting().
    QFile f(settings::settingsFilePath("Quarno"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
}

TEST_F(Workbench, StoredTickMarkThatIsNoNumberIsReportedAndLeavesTheRowUnticked)
{
    settings::SaveSetting("Quarno", "ZP", "4", "yes");
    settings::SaveSetting("Quarno", "ZP", "5", "0");
    start();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.startsWith("Error.\r\n\r\n   Location:\t\tFQuarnoMain.Form_Load\r\n"));
    // Three ways to a tick mark side by side: row 4 holds text that is no number and ends
    // unticked, row 5 is unticked by its stored 0, and row 6 has nothing stored and so starts
    // ticked.
    EXPECT_FALSE(w->ckbxDoZip(4)->isChecked());
    EXPECT_FALSE(w->ckbxDoZip(5)->isChecked());
    EXPECT_TRUE(w->ckbxDoZip(6)->isChecked());
    EXPECT_TRUE(w->isVisible()) << "startup goes on";
}

TEST_F(Workbench, StoreThatIsMostlyNoSettingsIsReportedAndNeverOverwritten)
{
    const QString path = settings::settingsFilePath("Quarno");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Three of the five lines are neither a section header nor a key with a value. That sets this
    // store apart from one with a single damaged line, where the other keys are still saved.
    f.write("[SPTH]\n1=/keep/me\ngarbage\nmore\nand more\n");
    // Closed before the start, so that the buffered bytes are on disk when the window reads them.
    f.close();
    start();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(messages().size(), 3u) << "reports stop at three";
    w->close();
    QFile g(path);
    g.open(QIODevice::ReadOnly);
    // A shutdown normally writes all rows, so the readable line /keep/me would be joined by many
    // others if the store were still written.
    EXPECT_EQ(g.readAll(), "[SPTH]\n1=/keep/me\ngarbage\nmore\nand more\n");
}

TEST_F(Workbench, ScreenTestComparesTwips)
{
    // The limit is in twips and includes its own value: 9600 x 7200 is 640 x 480 pixels at 15
    // twips per pixel and is accepted. 7680 x 5760 is the same number of pixels at 12 twips each,
    // and is refused.
    const struct {
        QSizeF twips;
        bool accepted;
    } cases[] = {{{9600, 7200}, true}, {{9599, 7200}, false}, {{9600, 7199}, false}, {{7680, 5760}, false}};
    for (const auto& c : cases) {
        // The cases share one store and one set of counters, so the stored row, the messages and
        // ended are put back before each start.
        settings::SaveSetting("Quarno", "ZP", "1", "0");
        settings::SaveSetting("Quarno", "SPTH", "1", "/kept");
        testsupport::clearMessages();
        ended = 0;
        screen = c.twips;
        start();
        EXPECT_EQ(loaded, c.accepted) << c.twips.width() << "x" << c.twips.height();
        if (c.accepted) {
            EXPECT_TRUE(messages().empty());
            w->close();
        } else {
            ASSERT_EQ(messageTexts(),
                      QStringList {"Quarno is not optimized for use at 640x480 display resolution.  "
                                   "Please run Quarno at 800x600 or above."});
            EXPECT_EQ(messages()[0].look, platform::MsgLook::Information);
            EXPECT_EQ(ended, 1);
            EXPECT_FALSE(w->isVisible());
            // The program's end was reached although the window was never shown. Rows the user
            // never saw must not be written over the stored ones.
            EXPECT_EQ(setting("ZP", "1"), "0") << "a refused start keeps the stored rows";
            EXPECT_EQ(setting("SPTH", "1"), "/kept");
        }
    }
}

TEST_F(Workbench, CentringUsesTheLaidOutSizeNotQtsDefault)
{
    // 15 twips per pixel: halving twips and dropping the remainder lands on whole pixels here.
    for (const QSize px : {QSize(1280, 1024), QSize(800, 600), QSize(1024, 768)}) {
        screen = QSizeF(px.width() * 15.0, px.height() * 15.0);
        start();
        // The window system adds its frame only once the window is shown, so the window is
        // centred with its own laid-out size (as on an X server without a window manager).
        ASSERT_EQ(w->size(), QSize(639, w->menuBar()->height() + 386)) << "the window as laid out";
        // The integer division drops the half pixel: for a width of 1280, (1280 - 639) / 2 is 320.
        // In twips, (19200 - 9585) / 2 is 4807 without its remainder, which is 320 whole pixels as
        // well.
        EXPECT_EQ(w->x(), (px.width() - w->width()) / 2) << px.width();
        EXPECT_EQ(w->y(), (px.height() - w->height()) / 2) << px.height();
    }
}

TEST_F(Workbench, ScrollingMovesThePanelElevenPixelsPerStep)
{
    start();
    // The position at value 0 is the base for all later checks, so the test does not depend on the
    // height of what lies above the panel.
    const int top = w->pbScroll()->y();
    w->vscrScroll()->setValue(5);
    EXPECT_EQ(w->pbScroll()->y(), top - 55);
    w->vscrScroll()->setValue(13);
    EXPECT_EQ(w->pbScroll()->y(), top - 143);
    // Going back from 13 to 2 must give 22 pixels from the base. The panel's place follows from
    // the value alone, not from the sum of the moves before it.
    w->vscrScroll()->setValue(2);
    EXPECT_EQ(w->pbScroll()->y(), top - 22);
    w->vscrScroll()->setValue(0);
    EXPECT_EQ(w->pbScroll()->y(), top);
    // An arrow click reaches past the whole range: straight to the end.
    w->vscrScroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(w->vscrScroll()->value(), 13);
    EXPECT_EQ(w->pbScroll()->y(), top - 143);
}

TEST_F(Workbench, SourceAndDestinationAreSavedOnLosingTheFocusAndAtShutdown)
{
    start();
    // Focus events reach the fields only in an active window, and the saving tested here hangs on
    // them.
    ASSERT_TRUE(testsupport::activate(w));
    w->tbxSourcePath(10)->setFocus();
    QTest::keyClicks(w->tbxSourcePath(10), "/data/ten/*.*");
    // Moving on to the destination is what saves the source. The field just left is also
    // remembered as LastPathField, although another path field has the focus now.
    w->tbxDestPath(10)->setFocus();
    EXPECT_EQ(setting("SPTH", "10"), "/data/ten/*.*");
    EXPECT_EQ(w->LastPathField(), w->tbxSourcePath(10));
    QTest::keyClicks(w->tbxDestPath(10), "/out/ten.zip");
    w->tbxPkPath()->setFocus();
    EXPECT_EQ(setting("DPTH", "10"), "/out/ten.zip");
    // Set without giving the field the focus, so no loss of focus can save it and only the
    // shutdown is left to do so.
    w->tbxSourcePath(2)->setText("/typed/but/never/left");
    w->close();
    EXPECT_EQ(setting("SPTH", "2"), "/typed/but/never/left");
    restart();
    EXPECT_EQ(w->tbxSourcePath(10)->text(), "/data/ten/*.*");
    EXPECT_EQ(w->tbxDestPath(10)->text(), "/out/ten.zip");
    EXPECT_EQ(w->tbxSourcePath(2)->text(), "/typed/but/never/left");
}

TEST_F(Workbench, ZipperPathTypedButNeverUsedIsGoneAtTheNextStart)
{
    start();
    // Unlike the row paths, this one is not written by the shutdown. It is found under PKPATH
    // after a row has been zipped with it, as the read-only folder test in StorablePathsTest.cpp
    // shows.
    w->tbxPkPath()->setText("/never/used/PKZIP.EXE");
    w->close();
    restart();
    EXPECT_TRUE(w->tbxPkPath()->text().isEmpty());
}

TEST_F(Workbench, ExitClosesEveryWindowAndSavesLikeTheCloseBox)
{
    start();
    fillRow(1, "/src/*.*", "/out/a.zip");
    w->ckbxDoZip(2)->setCheckState(Qt::Unchecked);
    // A QPointer turns null when its widget is deleted, so the check below holds whether closing
    // hides the window or destroys it.
    QPointer<QWidget> other = new QWidget;
    // Registered by hand, as this plain widget has no load step of its own to enter it among the
    // loaded forms.
    platform::LoadedForms::formLoaded(other);
    other->show();
    QAction* exitItem = w->findChild<QAction*>("mnuExit");
    ASSERT_TRUE(exitItem);
    exitItem->trigger();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(other.isNull() || !other->isVisible()) << "the other window was closed first";
    EXPECT_EQ(setting("SPTH", "1"), "/src/*.*");
    EXPECT_EQ(setting("DPTH", "1"), "/out/a.zip");
    EXPECT_EQ(setting("ZP", "2"), "0");
    EXPECT_EQ(setting("ZP", "1"), "1");
    // The deletion of the window may wait for the event loop, so events are handled before w is
    // tested for null.
    testsupport::pumpEvents();
    EXPECT_TRUE(w.isNull()) << "the main window was unloaded";
    EXPECT_TRUE(messages().empty());
}

TEST_F(Workbench, SessionEndingSignalRunsTheShutdown)
{
    start();
    // Must exist before the signal is raised: without a handler, SIGTERM ends the whole test
    // process.
    platform::SessionSignals session;
    QObject::connect(&session, &platform::SessionSignals::sessionEnding, w.data(), [this] { w->close(); });
    fillRow(3, "/sig/*.*", "/sig.zip");
    ::raise(SIGTERM);
    // The signal reaches the window through the event loop, so the shutdown has not necessarily
    // run when raise returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended != 0; }, 5000));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(setting("SPTH", "3"), "/sig/*.*");
}

TEST_F(Workbench, RowsAreSavedWhenTheProcessEndsWithoutAShutdown)
{
    start();
    fillRow(2, "/left/*.*", "/left.zip");
    // Typed into, never left: only the end of the process can keep it.
    ASSERT_TRUE(testsupport::activate(w));
    w->tbxDestPath(2)->setFocus();
    // The field keeps the focus, so the new text has not been saved by leaving it; the store can
    // get it only from the call below.
    w->tbxDestPath(2)->setText("/typing.zip");
    w->ckbxDoZip(2)->setCheckState(Qt::Unchecked);
    // Called directly, with neither close nor the exit item before it, so the values checked below
    // come from this call and not from a shutdown.
    w->SaveRowsBeforeExit();
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    EXPECT_EQ(setting("SPTH", "2"), "/left/*.*");
    EXPECT_EQ(setting("DPTH", "2"), "/typing.zip");
    EXPECT_EQ(setting("ZP", "2"), "0");
    EXPECT_EQ(setting("ZP", "3"), "1");
    EXPECT_TRUE(messages().empty());
}

namespace {
// Finds the viewer by its object name among the top-level widgets, since the tests are given no
// pointer to it. A hidden one is passed over, and the result is null when none is shown, so
// callers assert it before use.
QTextBrowser* shownHelpViewer()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "helpViewer" && top->isVisible())
            return qobject_cast<QTextBrowser*>(top);
    return nullptr;
}
}  // namespace

TEST_F(Workbench, HelpContentsOpensTheHelpWindowAndShutdownClosesIt)
{
    start();
    w->findChild<QAction*>("mnuContents")->trigger();
    QPointer<QTextBrowser> guard(shownHelpViewer());
    ASSERT_TRUE(guard);
    w->close();
    testsupport::pumpEvents();
    // Null means destroyed, not merely hidden; a hidden viewer would still keep the guard set.
    EXPECT_TRUE(guard.isNull());
}

TEST_F(Workbench, EscapeAndCtrlWCloseTheHelpWindow)
{
    start();
    struct Way {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Way ways[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The viewer took the activation in the pass before, so the main window is made active
        // again before the menu item is used.
        ASSERT_TRUE(testsupport::activate(w));
        w->findChild<QAction*>("mnuContents")->trigger();
        QPointer<QTextBrowser> viewer(shownHelpViewer());
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(testsupport::activate(viewer));
        QWidget* focused = QApplication::focusWidget();
        // A key sent by QTest goes straight to the widget it is given. The viewer's focused child
        // gets it if there is one, as with a real key press, and otherwise the viewer itself.
        QTest::keyClick(focused && focused->window() == viewer ? focused : viewer.data(), way.key, way.modifiers);
        // Waits for the viewer to be destroyed, so that the next pass cannot pick up the old one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.isNull(); }));
        EXPECT_TRUE(w->isVisible());
    }
    EXPECT_TRUE(messages().empty());
}

// The guide fits the window it opens in: a line wider than that (a long preformatted one) brings
// a horizontal scroll bar, and scrolling to read it hides the start of every other line.
TEST_F(Workbench, TheGuideFitsTheHelpWindowAtItsOpeningSize)
{
    start();
    w->findChild<QAction*>("mnuContents")->trigger();
    QTextBrowser* viewer = shownHelpViewer();
    ASSERT_TRUE(viewer);
    // Makes sure that the guide itself was loaded, since an empty page would fit any window and
    // pass the check below.
    ASSERT_TRUE(viewer->source().path().endsWith("/Quarno.html")) << viewer->source().toString().toStdString();
    // The whole guide laid out now rather than in the background; the browser takes the new size
    // for its scroll bars from the event loop.
    const QSizeF guide = viewer->document()->size();
    testsupport::pumpEvents();
    EXPECT_FALSE(viewer->horizontalScrollBar()->isVisible())
        << "the guide is " << guide.width() << " px wide, the window shows " << viewer->viewport()->width();
}

TEST_F(Workbench, AboutItemOpensTheAboutBoxOverTheMainWindow)
{
    start();
    QString title;
    QWidget* currentWhileOpen = nullptr;
    // Set up before the trigger, which does not return while the modal box is open. The state
    // during that time can therefore be read only from this callback.
    ModalBoxCloser closer([&](QWidget* box) {
        title = box->objectName();
        currentWhileOpen = stdBGenlCommon::CurrentForm;
    });
    w->findChild<QAction*>("mnuAbout")->trigger();
    // The title also proves that the callback ran: currentWhileOpen starts as null, which differs
    // from the main window too.
    EXPECT_EQ(title, "stdFAbout");
    EXPECT_NE(currentWhileOpen, w.data());
    EXPECT_EQ(stdBGenlCommon::CurrentForm, w.data());
    EXPECT_TRUE(messages().empty());
}
