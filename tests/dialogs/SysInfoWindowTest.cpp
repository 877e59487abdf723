/*
 * Checks the System Information window, which shows a column of captions beside a column of values
 * taken from the machine. Each test sets facts in the fixture's fake machine, builds the window
 * and compares its two multi-line labels. Further tests close it in several ways, compare its
 * geometry for short and long folders, and walk its accessibility tree, where the two columns must
 * appear as one item per line. Facts must be set before the window is built, since its constructor
 * fills the labels.
 */
#include "SysInfoFixture.h"

#include "dialogs/stdFSysInfo.h"
#include "platform/AutoSizeLabel.h"
#include "platform/LoadedForms.h"

#include <QAccessible>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {
// Compared character by character, including the blank that some captions have after the colon.
const QString kCaptions = QStringLiteral(
    "Free Memory:\r\nFree Resources:\r\nWindows Version:\r\nMS-DOS Version:\r\nCoprocessor:\r\n"
    "Under 32-bit:\r\nPaging:\r\nProcessor: \r\nMode: \r\nWindows Directory: \r\nSystem Directory: \r\n");

// The text ends with a line break, so the split gives an empty last element: eleven values make
// twelve entries.
QStringList valueLines(const stdFSysInfo& w) { return w.lblData->text().split(QStringLiteral("\r\n")); }

// Compares addresses only and never follows the pointer.
bool isLoaded(const QWidget* w)
{
    for (int i = 0; i < platform::LoadedForms::count(); ++i)
        if (platform::LoadedForms::at(i) == w)
            return true;
    return false;
}
}  // namespace

using SysInfoWindowTest = SysInfoTest;

TEST_F(SysInfoWindowTest, ShowsElevenCaptionsAndTheProbesValues)
{
    // The expected values follow from the fixture's defaults: 12 MB is 12 * 1024 = 12288 KB, and a
    // memory load of 37 percent leaves 100 - 37 = 63% free.
    std::unique_ptr<stdFSysInfo> w(new stdFSysInfo);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("System Information"));
    EXPECT_EQ(w->lblTitles->text(), kCaptions);
    // The folders show without their closing separator.
    EXPECT_EQ(w->lblData->text(),
              QStringLiteral("12288 KB\r\n63%\r\n4.0\r\n7.0\r\nYes\r\nYes\r\nYes\r\n586\r\n"
                             "Windows 95\r\n/opt/win\r\n/opt/win/system\r\n"));
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST_F(SysInfoWindowTest, OnNtTheDosVersionAndModeLinesSayNt)
{
    fake.platformId = platform::kPlatformWin32NT;
    fake.processorType = 8664;
    std::unique_ptr<stdFSysInfo> w(new stdFSysInfo);
    const QStringList lines = valueLines(*w);
    ASSERT_EQ(lines.size(), 12);
    // Lines count from zero in the order of the captions: 3 is the MS-DOS version, 7 the processor
    // and 8 the mode.
    EXPECT_EQ(lines[3], QStringLiteral("5.10"));
    EXPECT_EQ(lines[7], QStringLiteral("Unknown"));
    EXPECT_EQ(lines[8], QStringLiteral("Windows NT"));
}

TEST_F(SysInfoWindowTest, FailingValueStepDropsItsLinesButNeverACaption)
{
    fake.windowsDir.clear();  // an empty folder text cannot lose its last character
    std::unique_ptr<stdFSysInfo> w(new stdFSysInfo);
    EXPECT_EQ(w->lblTitles->text(), kCaptions);
    // The nine lines added before the failure stay. The system folder is lost as well, although
    // its own text is fine, because it comes after the Windows folder in the same step.
    EXPECT_EQ(w->lblData->text(),
              QStringLiteral("12288 KB\r\n63%\r\n4.0\r\n7.0\r\nYes\r\nYes\r\nYes\r\n586\r\n"
                             "Windows 95\r\n"));
    EXPECT_EQ(reportedLocations(), QStringList {QStringLiteral("stdFSysInfo.ShowSystem")});
}

TEST_F(SysInfoWindowTest, UnreadableMemoryShowsZeroAndTheOtherLines)
{
    fake.memoryFails = true;
    std::unique_ptr<stdFSysInfo> w(new stdFSysInfo);
    EXPECT_EQ(w->lblTitles->text(), kCaptions);
    const QStringList lines = valueLines(*w);
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], QStringLiteral("0 KB"));
    // Failure gives 0%, not the 100% that subtracting a load of zero would give.
    EXPECT_EQ(lines[1], QStringLiteral("0%"));
    EXPECT_EQ(lines[10], QStringLiteral("/opt/win/system"));
    // Both memory lines ask for the figures on their own, so one cause is reported twice.
    EXPECT_EQ(reportedLocations(),
              (QStringList {QStringLiteral("stdCSystem.FreeMemory"), QStringLiteral("stdCSystem.FreeResources")}));
}

TEST_F(SysInfoWindowTest, EachOpeningShowsTheMemoryOfThatMoment)
{
    std::unique_ptr<stdFSysInfo> first(new stdFSysInfo);
    // 3 GB is 3 * 1024 * 1024 = 3145728 KB. The byte count does not fit a signed 32-bit number, so
    // a narrowing on the way would show here.
    fake.availPhys = uint64_t {3} << 30;  // above 2 GB
    fake.memoryLoad = 80;
    fake.processorType = 486;  // creation-time facts stay as they were
    std::unique_ptr<stdFSysInfo> second(new stdFSysInfo);
    // The first window is still open and keeps its old figures: the labels are filled once and not
    // refreshed.
    EXPECT_EQ(valueLines(*first).mid(0, 2), (QStringList {QStringLiteral("12288 KB"), QStringLiteral("63%")}));
    EXPECT_EQ(valueLines(*second).mid(0, 2), (QStringList {QStringLiteral("3145728 KB"), QStringLiteral("20%")}));
    // The fake now says 486, yet the second window shows 586: unlike the memory, the processor
    // type is not read again for each opening.
    EXPECT_EQ(valueLines(*second)[7], QStringLiteral("586"));
}

TEST_F(SysInfoWindowTest, OkEnterEscapeAndCloseBoxUnloadTheWindow)
{
    const std::pair<const char*, std::function<void(stdFSysInfo*)>> ways[] = {
        {"OK", [](stdFSysInfo* w) { QTest::mouseClick(w->cmdOk, Qt::LeftButton); }},
        {"Enter", [](stdFSysInfo* w) { QTest::keyClick(w, Qt::Key_Return); }},
        {"Escape", [](stdFSysInfo* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"close box", [](stdFSysInfo* w) { w->close(); }},
    };
    for (const auto& [name, closeIt] : ways) {
        SCOPED_TRACE(name);
        QPointer<stdFSysInfo> seen;
        // Structured bindings cannot be captured directly before C++20, so the lambda takes its
        // own copy of closeIt. It needs one anyway, as the action is stored and runs later, from a
        // timer.
        onNextModal([&, closeIt = closeIt](QWidget* shown) {
            seen = shownAs<stdFSysInfo>(shown);
            if (!seen)
                return;
            // Checked before closing, so that the count of zero below shows the window leaving the
            // list and not one that never joined it.
            EXPECT_TRUE(isLoaded(seen));
            closeIt(seen);
        });
        stdFSysInfo::showModal();
        testsupport::pumpEvents();
        EXPECT_TRUE(seen.isNull()) << "the window is destroyed, not hidden";
        EXPECT_EQ(platform::LoadedForms::count(), 0);
    }
    EXPECT_TRUE(testsupport::messages().empty());
}

TEST_F(SysInfoWindowTest, LongFolderWidensTheWindowAroundItsCentre)
{
    std::unique_ptr<stdFSysInfo> narrow(new stdFSysInfo);
    // Far longer than the default folder, so the value column has to grow and the window with it.
    fake.windowsDir = QStringLiteral("/") + QString(120, QLatin1Char('x'));
    std::unique_ptr<stdFSysInfo> wide(new stdFSysInfo);

    EXPECT_GT(wide->width(), narrow->width());
    // QRect::right() is left + width - 1, so this bound lies one pixel past the button's last
    // column.
    EXPECT_LE(wide->lblData->geometry().right(), wide->cmdOk->geometry().left() + wide->cmdOk->width());
    EXPECT_LT(wide->cmdOk->geometry().right(), wide->width());
    // The margin to the right of the button stays the same, so the button moves along with the
    // widened edge.
    EXPECT_EQ(wide->width() - wide->cmdOk->geometry().right(), narrow->width() - narrow->cmdOk->geometry().right());
    // The extra width is shared between both sides; an odd difference cannot be halved evenly,
    // hence the tolerance of one pixel.
    EXPECT_NEAR(wide->geometry().center().x(), narrow->geometry().center().x(), 1);
    // The captions column never runs into the values.
    EXPECT_LT(wide->lblTitles->geometry().right(), wide->lblData->x());
}

// A screen reader reads each caption with its value, as the eye reads across the two columns,
// and not the columns one after the other.
TEST_F(SysInfoWindowTest, AssistiveTechnologyReadsEachCaptionWithItsValue)
{
    // lastFacts holds the expected names of the two folder items, the only ones that differ
    // between the cases.
    struct Case {
        const char* name;
        QString windowsDir;
        QStringList lastFacts;
    };
    const Case cases[] = {
        {"all values",
         QStringLiteral("/opt/win"),
         {QStringLiteral("Windows Directory: /opt/win"), QStringLiteral("System Directory: /opt/win/system")}},
        // The folder lines are missing: their captions stand alone.
        {"no folders", QString(), {QStringLiteral("Windows Directory:"), QStringLiteral("System Directory:")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.windowsDir = c.windowsDir;
        std::unique_ptr<stdFSysInfo> w(new stdFSysInfo);
        // Shown first, because the visible state and the screen positions checked below need a
        // window on screen.
        w->show();
        QAccessibleInterface* form = QAccessible::queryAccessibleInterface(w.get());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->role(), QAccessible::Dialog);
        EXPECT_EQ(form->text(QAccessible::Name), QStringLiteral("System Information"));
        // Eleven facts and the OK button.
        ASSERT_EQ(form->childCount(), 12);
        QStringList facts;
        int lastTop = -1;
        for (int i = 0; i < 11; ++i) {
            QAccessibleInterface* fact = form->child(i);
            ASSERT_NE(fact, nullptr);
            EXPECT_EQ(fact->role(), QAccessible::StaticText);
            EXPECT_EQ(fact->parent(), form);
            EXPECT_EQ(form->indexOfChild(fact), i);
            EXPECT_FALSE(fact->state().invisible);
            facts << fact->text(QAccessible::Name);
            // Each fact lies on its own line of the window, top to bottom, and is found there.
            const QRect r = fact->rect();
            // An accessible rectangle is in screen coordinates, so the window's own area is mapped
            // to the screen before the two are compared.
            EXPECT_TRUE(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(r.center())) << i;
            EXPECT_GT(r.top(), lastTop) << i;
            lastTop = r.top();
            // The lookup must also work backwards: the middle of a fact's rectangle leads to that
            // same fact and not to a label beneath it.
            EXPECT_EQ(form->childAt(r.center().x(), r.center().y()), fact) << i;
        }
        // These nine are the same in both cases, because an empty Windows folder costs only the
        // folder lines.
        EXPECT_EQ(facts.mid(0, 9),
                  (QStringList {"Free Memory: 12288 KB", "Free Resources: 63%", "Windows Version: 4.0",
                                "MS-DOS Version: 7.0", "Coprocessor: Yes", "Under 32-bit: Yes", "Paging: Yes",
                                "Processor: 586", "Mode: Windows 95"}));
        EXPECT_EQ(facts.mid(9), c.lastFacts);
        // OK follows the facts; the two columns are not read on their own.
        QAccessibleInterface* ok = form->child(11);
        EXPECT_EQ(ok->object(), w->cmdOk);
        EXPECT_EQ(form->indexOfChild(ok), 11);
        for (int i = 0; i < form->childCount(); ++i)
            for (const QObject* column : {static_cast<QObject*>(w->lblTitles), static_cast<QObject*>(w->lblData)})
                EXPECT_NE(form->child(i)->object(), column);
        w->hide();
        // The item was created while the window was visible, so its state must be worked out when
        // asked and not remembered.
        EXPECT_TRUE(form->child(0)->state().invisible);
    }
}
