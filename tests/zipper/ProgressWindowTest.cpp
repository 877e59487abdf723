// The zipper's window on its own: what it shows at the end, when it closes, where it goes.
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "cli/TerminalProgress.h"
#include "posix/QtLocale.h"
#include "posix/RuntimeFolder.h"
#include "window/ProgressWindow.h"
#include "window/RunState.h"

namespace {

using pkzip::ProgressWindow;
using pkzip::RunState;

// One finished run and what the window must then do. The warnings are paths reported before the
// end, and headline is only the start of the expected outcome text, because more text may follow
// it.
struct Outcome {
    std::string name;
    int exitCode;
    std::vector<std::string> warnings;
    bool closesItself;
    QString headline;
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing case by its
// name.
void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

class WindowOutcome : public ::testing::TestWithParam<Outcome> {};

TEST_P(WindowOutcome, ClosesItselfOnlyAfterACleanRun)
{
    const Outcome& o = GetParam();
    RunState state;
    state.found(3000);
    state.packed("src/a.txt", 1000);
    for (const auto& w : o.warnings)
        state.message(pkzip::Progress::Kind::Warning, w, "cannot open: Permission denied");
    ProgressWindow w(state, "/tmp/some folder/out.zip", 50);
    w.show();
    // The window takes over what RunState holds when refresh() is called, so the test calls it
    // after each batch of changes and can check at once.
    w.refresh();
    EXPECT_EQ(w.windowTitle(), "PKZIP.EXE - out.zip");
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    // The bar counts in thousandths: 1000 packed of 3000 found gives 333, with the fraction
    // dropped.
    EXPECT_EQ(w.findChild<QProgressBar*>("progressBar")->value(), 333);
    EXPECT_EQ(w.findChild<QLabel*>("fileLabel")->text(), "src/a.txt");

    state.message(pkzip::Progress::Kind::Info, "out.zip", "1 added");
    // The exit code goes in last, after all messages, so that the next refresh() sees the finished
    // run with its warnings and summary together.
    state.finish(o.exitCode);
    w.refresh();
    const QString outcome = w.findChild<QLabel*>("outcomeLabel")->text();
    EXPECT_TRUE(outcome.startsWith(o.headline)) << outcome.toStdString();
    const QString messages = w.findChild<QPlainTextEdit*>("messages")->toPlainText();
    for (const auto& m : o.warnings)
        EXPECT_TRUE(messages.contains(QString::fromStdString(m)));
    // A child widget counts as visible only while its window is too, so for the cases that stay
    // this also shows that the window is still up.
    EXPECT_EQ(w.findChild<QPushButton*>("closeButton")->isVisible(), !o.closesItself);
    // A window of a clean run, finished after this one: once it has closed itself, this one
    // would have too.
    RunState cleanRun;
    cleanRun.finish(0);
    ProgressWindow later(cleanRun, "/tmp/other.zip", 50);
    later.show();
    later.refresh();
    // qWaitFor runs the event loop, which gives both windows the chance to close by themselves. It
    // returns as soon as the later one is gone, or after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !later.isVisible(); }, 5000)) << "a clean run's window stayed";
    EXPECT_EQ(w.isVisible(), !o.closesItself);
    if (!o.closesItself) {
        QTest::mouseClick(w.findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    }
}

// Only exit code 0 lets the window close. Code 2 did write the archive, but its two warnings still
// have to be read, so that window stays like those of the failures.
INSTANTIATE_TEST_SUITE_P(
    Zipper, WindowOutcome,
    ::testing::Values(Outcome {"done", 0, {}, true, "Done."},
                      Outcome {"warnings", 2, {"src/secret.txt", "src/other.txt"}, false, "Done, with warnings"},
                      Outcome {"nothing_matched", 4, {}, false, "Nothing matched"},
                      Outcome {"disk_full", 8, {}, false, "Disk full: the archive was left"},
                      Outcome {"no_permission", 9, {}, false, "Failed: no permission to write the archive"},
                      Outcome {"changed_meanwhile", 10, {}, false, "Failed: another program changed the archive"}),
    [](const auto& p) { return p.param.name; });

// A run whose window stays open. withMessages decides whether the message list takes part in the
// Tab order.
struct Stays {
    const char* name;
    int exitCode;
    bool withMessages;
};

void PrintTo(const Stays& s, std::ostream* os) { *os << s.name; }

class WindowKeyboard : public ::testing::TestWithParam<Stays> {};

// A window that stays with a problem is the user's to read and close: the keyboard reaches it.
TEST_P(WindowKeyboard, TakesNoFocusWhileWorkingThenTakesItWhenGivenAndEscapeCloses)
{
    const Stays& c = GetParam();
    RunState state;
    state.found(100);
    state.packed("src/a.txt", 10);
    if (c.withMessages)
        state.message(pkzip::Progress::Kind::Warning, "src/secret.txt", "cannot open: Permission denied");
    ProgressWindow w(state, "/tmp/out.zip", 50);
    auto* close = w.findChild<QPushButton*>("closeButton");
    auto* messages = w.findChild<QPlainTextEdit*>("messages");
    w.show();
    // The native window must exist before its flags can be read through windowHandle() below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.refresh();
    // What the user works in meanwhile (the offscreen platform activates every window it shows).
    QWidget user;
    user.show();
    user.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&user));
    // The flag is held twice, by the widget and by its native window, and the native one is what
    // the platform sees. Checking the widget alone would miss a change that never got through.
    EXPECT_TRUE(w.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    // A direct request for the focus, which has to be refused while the run is going on.
    w.activateWindow();
    // Lets a pending change of the active window arrive, since the next check would otherwise pass
    // too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(user.isActiveWindow()) << "the working window took the focus";

    state.finish(c.exitCode);
    w.refresh();
    EXPECT_FALSE(w.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE(w.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
    // QWidget::setWindowFlags() hides a visible widget as a side effect, so changing the flag that
    // way would need another show().
    EXPECT_TRUE(w.isVisible()) << "taking the flag away must not hide the window";
    QCoreApplication::processEvents();
    EXPECT_TRUE(user.isActiveWindow()) << "the finished window took the focus by itself";
    EXPECT_EQ(close->focusPolicy(), Qt::StrongFocus);
    // Stands for the user choosing the finished window. The same call had no effect while the run
    // was working.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Close has the focus first even when there are messages, so one key press is enough to
    // dismiss the window.
    EXPECT_EQ(QApplication::focusWidget(), close);
    // Tab goes round the window's stops: the messages when there are some, and Close.
    QTest::keyClick(close, Qt::Key_Tab);
    // With messages the round is Close, messages, Close. Without them Close is the only stop, and
    // Tab leads back to it.
    if (c.withMessages) {
        EXPECT_EQ(QApplication::focusWidget(), messages);
        // An editable text field keeps Tab for itself by default, so this press shows that the
        // keyboard does not get caught in the message list.
        QTest::keyClick(messages, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), close);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Zipper, WindowKeyboard,
                         ::testing::Values(Stays {"warnings", pkzip::kWarnings, true},
                                           Stays {"nothing_matched", pkzip::kNothingMatched, false},
                                           Stays {"disk_full_with_messages", pkzip::kDiskFull, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// The interface belongs to Qt, which keeps it for as long as the object lives; callers must not
// delete it.
QAccessibleInterface* accessibleOf(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

TEST(WindowAccessibility, AFrameNamedByItsTitleWithNamedPartsThatAnnouncesTheOutcome)
{
    RunState state;
    state.found(100);
    ProgressWindow w(state, "/tmp/some folder/out.zip", 50);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QAccessibleInterface* window = accessibleOf(&w);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "PKZIP.EXE - out.zip");
    EXPECT_EQ(accessibleOf(w.findChild<QProgressBar*>("progressBar"))->text(QAccessible::Name), "Progress");
    EXPECT_EQ(accessibleOf(w.findChild<QPlainTextEdit*>("messages"))->text(QAccessible::Name), "Messages");
    // Kept across the end of the run: the same interface must give "Working..." now and the
    // outcome after the refresh.
    QAccessibleInterface* status = accessibleOf(w.findChild<QLabel*>("outcomeLabel"));
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_EQ(status->text(QAccessible::Name), "Working...");
    EXPECT_EQ(accessibleOf(w.findChild<QLabel*>("outcomeNotice"))->role(), QAccessible::Notification);
    EXPECT_TRUE(accessibleOf(w.findChild<QPushButton*>("closeButton"))->state().invisible);

    state.message(pkzip::Progress::Kind::Info, "out.zip", "1 added");
    // An outcome that keeps the window open, so that its parts can still be queried after the
    // refresh.
    state.finish(pkzip::kNothingMatched);
    w.refresh();
    // The announcement may come from the event loop after refresh() has returned, so it is waited
    // for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.announced().isEmpty(); }));
    EXPECT_EQ(w.announced(), "Nothing matched: no archive was written.");
    // The text is compared whole: for this outcome the "1 added" summary must not be appended.
    EXPECT_EQ(status->text(QAccessible::Name), "Nothing matched: no archive was written.");
    EXPECT_EQ(accessibleOf(w.findChild<QLabel*>("outcomeNotice"))->text(QAccessible::Name),
              "Nothing matched: no archive was written.");
    QAccessibleInterface* close = accessibleOf(w.findChild<QPushButton*>("closeButton"));
    EXPECT_FALSE(close->state().invisible);
    EXPECT_TRUE(close->state().focusable);
}

// A run can end before its window is up; a screen reader hears of it only once the window is.
TEST(WindowAccessibility, AnOutcomeBeforeTheWindowIsShownIsAnnouncedAfterwards)
{
    RunState state;
    state.finish(pkzip::kNothingMatched);
    ProgressWindow w(state, "/tmp/out.zip", 50);
    // The constructor alone picks up a run that has already finished; no refresh() is needed.
    ASSERT_TRUE(w.finishedShown());
    // Gives an announcement that was queued too early the chance to run and be noticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.announced().isEmpty()) << "announced with no window to speak of";
    w.show();
    // Showing the window is enough to set off the announcement; the state has not changed and
    // refresh() is not called.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.announced().isEmpty(); }));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    EXPECT_EQ(QApplication::focusWidget(), w.findChild<QPushButton*>("closeButton"));
}

struct ScreenCase {
    const char* name;
    QString variable;  // the screen the starter names
    QString expected;  // the screen the window opens on
};

void PrintTo(const ScreenCase& s, std::ostream* os) { *os << s.name; }

class WindowScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(WindowScreen, OpensOnTheStartersScreenElseThePrimaryOne)
{
    const ScreenCase& c = GetParam();
    // The two screens come from the configuration main() writes. With any other number the cases
    // below would prove nothing, so the test stops here.
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's platform has two screens";
    RunState state;
    ProgressWindow w(state, "/tmp/out.zip", 50);
    // The place is chosen before show(), so the window opens there instead of moving after it has
    // appeared.
    w.placeAtSlot(0, c.variable);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(w.screen());
    EXPECT_EQ(w.screen()->name(), c.expected);
    const QRect area = w.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(w.geometry())) << w.geometry().x() << "," << w.geometry().y();
    // QWidget::size() leaves out the window frame, while slotPosition() is given the outer size,
    // here 2 wider and 32 taller.
    EXPECT_EQ(w.pos(),
              ProgressWindow::slotPosition(area, ProgressWindow::workbenchIn(area), w.size() + QSize(2, 32), 0));
}

// "Left" is the primary screen, so both a name no screen has and an empty one must lead there.
INSTANTIATE_TEST_SUITE_P(Zipper, WindowScreen,
                         ::testing::Values(ScreenCase {"named", "Right", "Right"},
                                           ScreenCase {"primary_named", "Left", "Left"},
                                           ScreenCase {"unknown", "HDMI-9", "Left"}, ScreenCase {"none", "", "Left"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WindowWait, ShowsTheWaitForTheLockUntilPackingStarts)
{
    RunState state;
    ProgressWindow w(state, "/tmp/out.zip", 50);
    w.show();
    // A Note goes to the file label; a Warning would go to the message list, which must stay empty
    // here.
    state.message(pkzip::Progress::Kind::Note, "/tmp/out.zip",
                  "waiting for another zipper to finish with this archive");
    w.refresh();
    EXPECT_EQ(w.findChild<QLabel*>("fileLabel")->toolTip(), "waiting for another zipper to finish with this archive");
    EXPECT_TRUE(w.findChild<QPlainTextEdit*>("messages")->toPlainText().isEmpty()) << "a wait is not a problem";
    // The first packed file takes the place of the waiting text.
    state.packed("src/a.txt", 10);
    w.refresh();
    EXPECT_EQ(w.findChild<QLabel*>("fileLabel")->toolTip(), "src/a.txt");
}

// Slots count from 0. Those below grid must not overlap each other, those below clearOfWorkbench
// must also keep off the main window, and first may list fewer slots than the grid has, or more.
struct Screenful {
    const char* name;
    QRect area;  // the screen less its panels
    int grid;  // how many windows fit side by side
    int clearOfWorkbench;  // how many windows fit without covering the main window
    std::vector<QPoint> first;  // where the first windows go
};

void PrintTo(const Screenful& s, std::ostream* os) { *os << s.name; }

class WindowStack : public ::testing::TestWithParam<Screenful> {};

TEST_P(WindowStack, FromTheBottomRightAroundTheWorkbenchInsideTheFreeArea)
{
    const Screenful& s = GetParam();
    const QSize frame(482, 280);
    const QRect workbench = ProgressWindow::workbenchIn(s.area);
    // The workbench less 8 pixels on each side, so a window that only touches its margin still
    // counts as clear of it.
    const QRect body = workbench.adjusted(8, 8, -8, -8);
    std::vector<QRect> placed;
    // 64 is well past the largest grid below, 9, so the places used once the grid is full are
    // checked too.
    for (int slot = 0; slot < 64; ++slot) {
        const QRect r(ProgressWindow::slotPosition(s.area, workbench, frame, slot), frame);
        EXPECT_TRUE(s.area.contains(r)) << slot;
        if (slot < s.grid) {
            // Checks both directions: slots before clearOfWorkbench must miss the body, and the
            // remaining slots of the grid must meet it.
            EXPECT_EQ(r.intersects(body), slot >= s.clearOfWorkbench) << slot;
        }
        if (static_cast<size_t>(slot) < s.first.size()) {
            EXPECT_EQ(r.topLeft(), s.first[static_cast<size_t>(slot)]) << slot;
        }
        for (size_t other = 0; other < placed.size(); ++other) {
            // A whole grid side by side; beyond that a window may overlap, never cover.
            if (slot < s.grid) {
                EXPECT_FALSE(r.intersects(placed[other])) << slot << " " << other;
            }
            EXPECT_NE(r.topLeft(), placed[other].topLeft()) << slot << " " << other;
        }
        placed.push_back(r);
    }
}

// On sxga, slot 0 is at x = 1280 - 482 - 8 = 790 and y = 1024 - 280 - 8 = 736. The corners come
// first, then the middle row at (736 + 8) / 2 = 372. Slot 6 finds the grid full and starts again
// 24 pixels up and left, at 766, 712. In the full HD case the centre place, 751, 400, is the
// ninth, the one that covers the workbench.
INSTANTIATE_TEST_SUITE_P(
    Zipper, WindowStack,
    ::testing::Values(Screenful {"sxga",
                                 QRect(0, 0, 1280, 1024),
                                 6,
                                 4,
                                 {{790, 736}, {790, 8}, {8, 736}, {8, 8}, {790, 372}, {8, 372}, {766, 712}}},
                      Screenful {"sxga_top_panel", QRect(0, 32, 1280, 992), 6, 0, {{790, 736}, {790, 40}, {8, 736}}},
                      Screenful {"full_hd_side_panel",
                                 QRect(64, 0, 1856, 1080),
                                 9,
                                 8,
                                 {{1430, 792}, {1430, 400}, {1430, 8}, {751, 792}, {751, 8}, {72, 792}}},
                      Screenful {
                          "xga", QRect(0, 0, 1024, 768), 4, 0, {{534, 480}, {534, 8}, {8, 480}, {8, 8}, {510, 456}}}),
    [](const auto& p) { return p.param.name; });

// A window 482 wide cannot fit an area 400 wide, so only its top left corner has to lie inside,
// for slot numbers far beyond any grid as well.
TEST(WindowStack, AScreenSmallerThanAWindowKeepsEveryTitleBarOnIt)
{
    const QRect area(0, 24, 400, 300);
    for (int slot : {0, 1, 2, 63, 1000}) {
        const QPoint p = ProgressWindow::slotPosition(area, ProgressWindow::workbenchIn(area), QSize(482, 280), slot);
        EXPECT_TRUE(area.contains(p)) << slot;
    }
}

TEST(WindowStatus, TheSummaryWrapsAtBlanksAndNeverLosesPartOfAWord)
{
    RunState state;
    state.found(10);
    state.packed("src/a.txt", 10);
    state.message(pkzip::Progress::Kind::Warning, "src/b.txt", "cannot open: Permission denied");
    const std::string summary = "123456 added, 234567 replaced, 345678 unchanged, 456789 other entries kept";
    state.message(pkzip::Progress::Kind::Info, "out.zip", summary);
    state.finish(pkzip::kWarnings);
    ProgressWindow w(state, "/tmp/out.zip", 50);
    // Taken before show() and refresh(), to prove at the end that the long summary does not make
    // the window grow.
    const QSize before = w.size();
    w.show();
    w.refresh();
    const auto* outcome = w.findChild<QLabel*>("outcomeLabel");
    const QStringList lines = outcome->text().split(QLatin1Char('\n'));
    // The headline has a line of its own, and the summary is long enough to need at least two
    // more.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.front(), "Done, with warnings (see above).");
    const QStringList words = QString::fromStdString(summary).split(QLatin1Char(' '));
    for (const QString& line : lines.mid(1)) {
        EXPECT_LE(outcome->fontMetrics().horizontalAdvance(line), outcome->contentsRect().width())
            << line.toStdString();
        for (QString word : line.split(QLatin1Char(' '))) {
            // An ellipsis sits directly on the last word kept. Without it that word must be one of
            // the summary's own, commas included; a word cut in the middle would not be in the
            // list.
            if (word.endsWith(QChar(0x2026)))
                word.chop(1);
            EXPECT_TRUE(words.contains(word)) << word.toStdString();
        }
    }
    EXPECT_LE(lines.size() * outcome->fontMetrics().lineSpacing(), outcome->height()) << "a line is cut";
    // The tool tip holds the whole summary, even where the label had to shorten it.
    EXPECT_TRUE(outcome->toolTip().contains(QString::fromStdString(summary)));
    EXPECT_EQ(w.size(), before);
}

TEST(WindowStatus, TooMuchForTheLinesEndsAfterAWholeWord)
{
    const QFont font;
    const QFontMetrics metrics(font);
    // Room for the last phrase and 2 pixels more. The whole text is far longer than two such
    // lines, so the second one must end in an ellipsis.
    const int width = metrics.horizontalAdvance(QStringLiteral("0 other entries kept")) + 2;
    const QString text = QStringLiteral("12 added, 0 replaced, 3 unchanged, 0 other entries kept");
    const QStringList two = ProgressWindow::wrapWords(text, metrics, width, 2);
    ASSERT_EQ(two.size(), 2);
    // The blank after the first line shows that the break fell between two words.
    EXPECT_TRUE(text.startsWith(two[0] + QLatin1Char(' '))) << two[0].toStdString();
    ASSERT_TRUE(two[1].endsWith(QChar(0x2026))) << two[1].toStdString();
    // Blanks on both sides of the shortened line, its ellipsis taken off, show that it starts and
    // ends with whole words.
    EXPECT_TRUE(text.contains(QLatin1Char(' ') + two[1].chopped(1) + QLatin1Char(' '))) << two[1].toStdString();
    EXPECT_LE(metrics.horizontalAdvance(two[1]), width);
    const QString path = QStringLiteral("/home/somebody/a/very/long/folder/name/without/any/blank/in/it.txt");
    const QStringList one = ProgressWindow::wrapWords(path, metrics, width, 3);
    // With no blank to break at, the path stays on one line although three are allowed, and is
    // shortened in the middle so that its start and its file name remain.
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].startsWith(QStringLiteral("/home"))) << one[0].toStdString();
    EXPECT_TRUE(one[0].endsWith(QStringLiteral("it.txt"))) << one[0].toStdString();
    EXPECT_LE(metrics.horizontalAdvance(one[0]), width);
}

TEST(TerminalLine, FitsTheWidthWithoutSplittingACharacter)
{
    // Each \xc3\xa4 pair is one character of two bytes in UTF-8, so a cut at a careless place
    // would leave half of one.
    const std::string name = "folder/\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4-long-name.txt";
    // From a width too small even for the "PKZIP.EXE:" prefix with a column to spare, up to one
    // with room for the whole name.
    for (size_t width : {10u, 40u, 50u, 200u}) {
        const std::string l = pkzip::TerminalProgress::line(512 << 20, 1024 << 20, name, width);
        // Strictly less, so the last column stays free. The size is in bytes, which is never less
        // than the number of characters.
        EXPECT_LT(l.size(), width);
        EXPECT_EQ(l.find('\n'), std::string::npos);
        // A byte of the form 10xxxxxx continues a character, so it must not be the first one after
        // the dots. If the dots end the line, this reads the string's terminating zero, which
        // passes.
        EXPECT_NE(static_cast<unsigned char>(l[l.find("...") == std::string::npos ? 0 : l.find("...") + 3]) & 0xC0,
                  0x80);
    }
    // A name with controls (a newline, a clipboard and a clear-screen sequence, a carriage return)
    // shows in the form every message uses.
    EXPECT_EQ(pkzip::TerminalProgress::line(512 << 20, 1024 << 20, "a\nb\x1b]52;c;SGk=\a\x1b[2J\r", 200),
              "PKZIP.EXE: 50% 512.0 MiB of 1.0 GiB $'a\\nb\\e]52;c;SGk=\\a\\e[2J\\r'");
}

}  // namespace

// The platform must be chosen before QApplication is constructed, because that is when Qt reads
// QT_QPA_PLATFORM. The folder for the configuration is declared first and so outlives the
// application.
int main(int argc, char** argv)
{
    // Also when ctest lists the cases, which it does without the tests' environment. Two screens
    // side by side, so that a window can be seen to open on the one it is told.
    QTemporaryDir screens;
    // Only an unset variable or plain "offscreen" is replaced; any other platform the caller names
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile config(screens.filePath("screens.json"));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"screens": [)"
                         R"({"name": "Left", "x": 0, "y": 0, "width": 1280, "height": 1024},)"
                         R"({"name": "Right", "x": 1280, "y": 0, "width": 1920, "height": 1080}]})");
            // Closing writes out the buffered text, so that Qt finds the complete file when it
            // starts.
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
        }
    }
    // Both helpers are constructed before QApplication and give back straight after it, so their
    // effect surrounds its start and the tests run after they have given back.
    quarno::posix::QtRuntimeFolder runtime;
    quarno::posix::QtUtf8Locale utf8;
    QApplication app(argc, argv);
    runtime.giveBack();
    utf8.giveBack();
    ::testing::InitGoogleTest(&argc, argv);
    // Runs while app is alive, since the tests' widgets and font metrics need it.
    return RUN_ALL_TESTS();
}
