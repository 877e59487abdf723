/*
 * Checks what assistive technology is told about the toolbar: the picture box that hosts a
 * CActiveTB answers as a tool bar, and the buttons drawn on it answer as its children. The fixture
 * sets up a DemoHost with the main window's four buttons and pumps events before the test body.
 * The tests then ask Qt for the interfaces and compare them with the bar's state and with the
 * clicks the host recorded. The last test builds its own bar, so that the bar can end before its
 * host.
 */
#include "DemoHost.h"
#include "TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

QAccessibleInterface* accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

class Accessible : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.setUpMainBar();
        testsupport::pumpEvents();
    }
    QAccessibleInterface* bar() { return accessible(&host.pbActiveTB); }
    // Button numbers start at 1 as in CActiveTB, child indexes at 0: button(3) is child(2).
    QAccessibleInterface* button(int i) { return bar()->child(i - 1); }

    DemoHost host;
};

TEST_F(Accessible, TheStripIsAToolBarWhoseFirstChildrenAreItsNamedButtons)
{
    QAccessibleInterface* tb = bar();
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->role(), QAccessible::ToolBar);
    // The image strip, a child widget of the host that is never shown, is left out.
    ASSERT_EQ(tb->childCount(), 4);
    EXPECT_EQ(tb->child(4), nullptr);
    const QStringList names {"Select All", "Deselect All", "Zip Selected", "Browse"};
    for (int i = 1; i <= 4; ++i) {
        QAccessibleInterface* b = button(i);
        ASSERT_NE(b, nullptr) << i;
        EXPECT_TRUE(b->isValid());
        EXPECT_EQ(b->role(), QAccessible::PushButton) << i;
        // The buttons have no caption, so the name comes from the tip: " Select All " loses its
        // outer blanks.
        EXPECT_EQ(b->text(QAccessible::Name), names[i - 1]) << "no padding blanks";
        EXPECT_EQ(b->parent(), tb);
        EXPECT_EQ(tb->indexOfChild(b), i - 1);
        EXPECT_EQ(button(i), b) << "the same interface every time";
        // 24 pixels wide from x = 4, both edges included.
        const QRect r = b->rect();
        // Button 2 starts at 4 + 24 = 28 and ends at 52, the column where button 3 starts.
        // Neighbours share that column, but a centre belongs to one button.
        EXPECT_EQ(r, QRect(host.pbActiveTB.mapToGlobal(QPoint(4 + 24 * (i - 1), 4)), QSize(25, 25))) << i;
        EXPECT_EQ(tb->childAt(r.center().x(), r.center().y()), b) << i;
    }
    EXPECT_EQ(tb->indexOfChild(accessible(&host.pbSourceBitmaps)), -1);
}

TEST_F(Accessible, PressActionRaisesClickAsAReleaseOverTheButtonDoes)
{
    QAccessibleActionInterface* press = button(3)->actionInterface();
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->actionNames(), QStringList {QAccessibleActionInterface::pressAction()});
    // Toggle is not among the offered actions and must do nothing, so the single 3 below comes
    // from the press alone.
    press->doAction(QAccessibleActionInterface::toggleAction());
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(host.clicks.empty()) << "a press arrives as a click does, from the event loop";
    testsupport::pumpEvents();
    EXPECT_EQ(host.clicks, std::vector<int32_t> {3});

    // A disabled button raises Click with 0, as a release over it does.
    host.atbActiveTB.EnableButton(4, false);
    EXPECT_TRUE(button(4)->state().disabled);
    button(4)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    testsupport::pumpEvents();
    EXPECT_EQ(host.clicks, (std::vector<int32_t> {3, 0}));
}

TEST_F(Accessible, TheButtonUnderThePointerIsTheFocusedOne)
{
    for (int i = 1; i <= 4; ++i)
        EXPECT_FALSE(button(i)->state().focused) << i;
    // x = 40 falls in button 2, which spans 28 to 52.
    host.atbActiveTB.MouseMoveEvent(0, 0, 40, 10);
    EXPECT_TRUE(button(2)->state().focused);
    EXPECT_FALSE(button(1)->state().focused);
    host.pbActiveTB.setFocusPolicy(Qt::ClickFocus);
    ASSERT_TRUE(testsupport::activate(&host.window));
    host.pbActiveTB.setFocus();
    ASSERT_TRUE(host.pbActiveTB.hasFocus());
    EXPECT_EQ(bar()->focusChild(), button(2));
    host.atbActiveTB.KeyDownEvent();
    EXPECT_FALSE(button(2)->state().focused) << "the pointer left";
}

TEST(AccessibleTie, AnEarlierInterfaceIsReplacedAndAnEndedBarShowsNoButtons)
{
    QWidget window;
    auto* strip = new platform::PictureBox(&window);
    auto* images = new platform::PictureBox(strip);
    QTimer timer;
    // This query also makes Qt cache an interface for the strip, so Create must replace one
    // already handed out.
    ASSERT_NE(accessible(strip)->role(), QAccessible::ToolBar) << "a plain picture box before the tie";
    auto tb = std::make_unique<CActiveTB>();
    tb->Create(*strip, *images, timer);
    tb->AddButton(QString(), QStringLiteral("  Only  "));
    QAccessibleInterface* bar = accessible(strip);
    ASSERT_EQ(bar->role(), QAccessible::ToolBar);
    ASSERT_EQ(bar->childCount(), 1) << "the button, without the image strip";
    QAccessibleInterface* only = bar->child(0);
    EXPECT_EQ(only->text(QAccessible::Name), QStringLiteral("Only"));
    only->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The bar ends before its host, and before the queued press arrives.
    tb.reset();
    testsupport::pumpEvents();
    // A client may still hold the button's interface after the bar is gone, so it has to answer as
    // invalid and nameless.
    EXPECT_FALSE(only->isValid());
    EXPECT_TRUE(only->text(QAccessible::Name).isEmpty());
    // Without the tie the host is a plain picture box again, its child widgets its children.
    EXPECT_EQ(bar->childCount(), 1);
    EXPECT_EQ(bar->child(0)->object(), images);
}

}  // namespace
