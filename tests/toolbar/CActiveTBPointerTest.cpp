/*
 * Follows pointer reports through the toolbar: which button they return, what they draw, and how
 * they steer mouse capture, the hover timer and the tooltip. Some tests call the event methods
 * directly to choose mask and position, others send real Qt mouse events so that the host's
 * forwarding takes part. The toolbar remembers its last report and answers a repeat with 0, so the
 * order of calls in a test matters. Timer ticks are made by calling TimerEvent, which spares the
 * tests from waiting, and the tooltip window is found through FToolTip::loaded(), which is shared
 * by all hosts.
 */
#include "DemoHost.h"
#include "TestSupport.h"
#include "ToolbarPixels.h"
#include "toolbar/FToolTip.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace toolbartest;

namespace {

class Pointer : public ::testing::Test {
protected:
    void SetUp() override { host.setUpMainBar(); }
    void TearDown() override
    {
        // The tooltip window is not owned by the fixture's host; one left open would be found by
        // the next test.
        if (FToolTip* tip = FToolTip::loaded())
            tip->HideToolTip();
        testsupport::pumpEvents();
    }

    // A real pointer movement on the strip, as the platform reports it with no button held.
    void hover(QPoint pos)
    {
        // The event lives on the stack, so it is sent and handled before this call returns, not
        // queued. The results can be checked straight after hover.
        QMouseEvent move(QEvent::MouseMove, pos, bar().mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&bar(), &move);
    }

    platform::PictureBox& bar() { return host.pbActiveTB; }
    CActiveTB& tb() { return host.atbActiveTB; }
    // A reference to the live fields, so each use reads the state after the latest event.
    const CActiveTB::Fields& f() { return tb().fields(); }

    DemoHost host;
};

TEST_F(Pointer, ARepeatedReportDrawsNothing)
{
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 40, 10), 2);
    const auto drawn = bar().drawCount();
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 45, 20), 0) << "same button, same mask";
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 45, 20), 0) << "same position";
    EXPECT_EQ(bar().drawCount(), drawn);
    EXPECT_EQ(f().PendingTip, QStringLiteral(" Deselect All "));

    // The buttons end at x = 100, so this point is off the buttons but still on the bar. The
    // report is 0 as for a repeat, and only the draw count tells the two apart.
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 120, 10), 0);
    const auto offButtons = bar().drawCount();
    EXPECT_GT(offButtons, drawn) << "leaving the button redraws";
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 130, 12), 0);
    EXPECT_EQ(bar().drawCount(), offButtons);
}

TEST_F(Pointer, RefreshDrawsFlatAndTheButtonStaysFlatUntilThePointerLeavesIt)
{
    tb().MouseMoveEvent(0, 0, 40, 10);
    // Refresh paints the button flat but keeps 2 as the last report. The move to 41 therefore
    // counts as a repeat and draws nothing; only a visit to button 1 makes button 2 new again.
    tb().Refresh();
    EXPECT_EQ(f().LastIndex, 2);
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, Grey, Grey));
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 41, 10), 0);
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, Grey, Grey));
    tb().MouseMoveEvent(0, 0, 10, 10);
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 40, 10), 2);
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, White, Shadow));
}

TEST_F(Pointer, TheFirstMoveToTheOriginIsIgnoredAndALaterOneRepaints)
{
    const auto drawn = bar().drawCount();
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 0, 0), 0);
    EXPECT_EQ(bar().drawCount(), drawn);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);

    tb().MouseMoveEvent(0, 0, 40, 10);
    // Once another position has been reported, (0, 0) acts as a request to repaint: the button
    // goes flat, while the stored index stays 2.
    tb().MouseMoveEvent(0, 0, 0, 0);
    EXPECT_EQ(f().LastIndex, 2) << "a repaint request leaves the last report alone";
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, Grey, Grey));
}

TEST_F(Pointer, CaptureAndHoverTimerFollowThePointerOverTheBar)
{
    hover({40, 10});
    EXPECT_EQ(QWidget::mouseGrabber(), &bar());
    EXPECT_TRUE(host.tmrCoolBar.isActive());
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, White, Shadow));

    // The bar is 35 high and its limit is inclusive, so y = 35 keeps the capture and y = 36 gives
    // it up, stops the timer and flattens the button.
    hover({40, 35});
    EXPECT_EQ(QWidget::mouseGrabber(), &bar()) << "the last row is still on the bar";
    hover({40, 36});
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_FALSE(host.tmrCoolBar.isActive());
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, Grey, Grey));

    // Capture does not depend on tooltips, as it is what reports the pointer leaving; only the
    // timer stays off without them.
    tb().ShowToolTips(false);
    hover({40, 10});
    EXPECT_EQ(QWidget::mouseGrabber(), &bar());
    EXPECT_FALSE(host.tmrCoolBar.isActive());

    tb().MouseDownEvent(2, 0, 40, 10);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "a press begins with the reset";
}

TEST_F(Pointer, PressDragReleaseClicksTheButtonReleasedOver)
{
    QTest::mousePress(&bar(), Qt::LeftButton, {}, {10, 10});
    EXPECT_TRUE(edgesAre(bar(), 4, 4, 28, 28, Shadow, White));
    QTest::mouseMove(&bar(), {40, 10});
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, Shadow, White)) << "sunken while dragged over";
    // Stops at column 27, because column 28 is shared and now carries the sunken edge of button 2.
    EXPECT_TRUE(edgesAre(bar(), 4, 4, 27, 28, Grey, Grey));
    EXPECT_TRUE(host.clicks.empty());
    QTest::mouseRelease(&bar(), Qt::LeftButton, {}, {40, 10});
    // The click belongs to the button under the release, not to button 1 where the press began.
    EXPECT_EQ(host.clicks, std::vector<int32_t> {2});
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, White, Shadow)) << "raised after the release";
    EXPECT_FALSE(host.tmrCoolBar.isActive());
}

TEST_F(Pointer, RightPressDrawsRaisedAndItsReleaseClicks)
{
    QTest::mousePress(&bar(), Qt::RightButton, {}, {60, 10});
    EXPECT_TRUE(edgesAre(bar(), 52, 4, 76, 28, White, Shadow));
    // The picture stays at (54, 6); only a left press shifts it by one pixel.
    EXPECT_TRUE(blockIs(bar(), 54, 6, host.pbSourceBitmaps.image(), 40, 0));
    QTest::mouseRelease(&bar(), Qt::RightButton, {}, {60, 10});
    EXPECT_EQ(host.clicks, std::vector<int32_t> {3});
}

TEST_F(Pointer, ReleaseOverNoEnabledButtonClicksZero)
{
    tb().EnableButton(4, false);
    // In order: on the disabled button 4, right of the last button, below the buttons' bottom edge
    // at 28, and left of the first button at 4. The click handler is called in each case, with 0.
    const QPointF points[] = {{90, 10}, {110, 10}, {40, 30}, {2, 10}};
    for (const QPointF& p : points) {
        tb().MouseDownEvent(1, 0, 40, 10);
        EXPECT_EQ(tb().MouseUpEvent(1, 0, static_cast<float>(p.x()), static_cast<float>(p.y())), 0);
    }
    EXPECT_EQ(host.clicks, (std::vector<int32_t> {0, 0, 0, 0}));
}

// The second press of a double click reaches the strip as a double click, which is not passed
// on, so the second release repeats the first report.
TEST_F(Pointer, DoubleClickGivesTheButtonThenZero)
{
    QTest::mousePress(&bar(), Qt::LeftButton, {}, {40, 10});
    QTest::mouseRelease(&bar(), Qt::LeftButton, {}, {40, 10});
    QTest::mouseDClick(&bar(), Qt::LeftButton, {}, {40, 10});
    QTest::mouseRelease(&bar(), Qt::LeftButton, {}, {40, 10});
    EXPECT_EQ(host.clicks, (std::vector<int32_t> {2, 0}));
}

TEST_F(Pointer, TheClickHandlerMayChangeTheIndex)
{
    // The handler gets the index by reference, and what it leaves there is returned. The first
    // release gives 1 * 10 + 1 = 11; the second is a repeat, so the handler gets 0 and makes it 1.
    tb().setClickHandler([](int32_t& Index) { Index = Index * 10 + 1; });
    EXPECT_EQ(tb().MouseUpEvent(1, 0, 10, 10), 11);
    EXPECT_EQ(tb().MouseUpEvent(1, 0, 10, 10), 1);
}

TEST_F(Pointer, TickShowsTheTooltipBelowThePointerWithoutTakingTheFocus)
{
    host.window.activateWindow();
    // The tip is placed from the real cursor position, which the sent event does not move, so the
    // cursor is set to the same point first.
    QCursor::setPos(bar().mapToGlobal(QPoint(40, 10)));
    hover({40, 10});
    EXPECT_EQ(FToolTip::loaded(), nullptr);
    tb().TimerEvent();
    FToolTip* tip = FToolTip::loaded();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->labToolTip->text(), QStringLiteral(" Deselect All "));
    EXPECT_EQ(tip->pos(), QCursor::pos() + QPoint(0, 20));
    EXPECT_NE(QApplication::activeWindow(), tip);
    EXPECT_FALSE(tip->isEnabled());
    EXPECT_TRUE(f().TipShown);
    EXPECT_FALSE(host.tmrCoolBar.isActive());

    // Showing the tip stopped the timer; a move within the same button starts it again.
    hover({41, 10});
    EXPECT_TRUE(host.tmrCoolBar.isActive());
    tb().TimerEvent();
    EXPECT_TRUE(host.tmrCoolBar.isActive()) << "ticks while shown leave the timer running";
    EXPECT_EQ(FToolTip::loaded(), tip);
}

TEST_F(Pointer, MovingToAnotherButtonHidesTheTipAndTheNextTickShowsNothing)
{
    hover({40, 10});
    tb().TimerEvent();
    FToolTip* first = FToolTip::loaded();
    ASSERT_NE(first, nullptr);
    // Changing buttons closes the tip and also empties the pending text, so the tick that follows
    // has nothing to show and only stops the timer.
    hover({60, 10});
    EXPECT_EQ(FToolTip::loaded(), nullptr) << "hidden and unloaded";
    EXPECT_FALSE(f().TipShown);
    EXPECT_EQ(f().PendingTip, QString());
    tb().TimerEvent();
    EXPECT_EQ(FToolTip::loaded(), nullptr);
    EXPECT_FALSE(host.tmrCoolBar.isActive());

    // A second move on the same button supplies the text again, and the next tick can show it.
    hover({61, 10});
    tb().TimerEvent();
    ASSERT_NE(FToolTip::loaded(), nullptr);
    EXPECT_EQ(FToolTip::loaded()->labToolTip->text(), QStringLiteral(" Zip Selected "));
}

TEST_F(Pointer, TurningTooltipsOffHidesAShownTip)
{
    hover({40, 10});
    tb().TimerEvent();
    ASSERT_TRUE(f().TipShown);
    tb().ShowToolTips(false);
    EXPECT_FALSE(tb().ShowToolTips());
    EXPECT_EQ(FToolTip::loaded(), nullptr);
    EXPECT_FALSE(f().TipShown);
}

TEST(CActiveTBTooltipText, GetsExactlyOneBlankOnEachSide)
{
    struct Case {
        const char* given;
        const char* shown;
    };
    // Outer blanks are stripped before one is added on each side, while blanks inside the text
    // stay. Three blanks alone thus become two.
    const Case cases[] = {
        {" Select All ", " Select All "},
        {"Browse", " Browse "},
        {"   Zip  Selected   ", " Zip  Selected "},
        {"   ", "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        DemoHost host;
        host.atbActiveTB.Create(host.pbActiveTB, host.pbSourceBitmaps, host.tmrCoolBar);
        host.atbActiveTB.AddButton(QString(), QString::fromLatin1(c.given));
        host.atbActiveTB.Refresh();
        host.atbActiveTB.MouseMoveEvent(0, 0, 10, 10);
        host.atbActiveTB.TimerEvent();
        ASSERT_NE(FToolTip::loaded(), nullptr);
        EXPECT_EQ(FToolTip::loaded()->labToolTip->text(), QString::fromLatin1(c.shown));
        // Closed before the next round, whose lookup would otherwise find this window; the last
        // check of the test also needs none to be left.
        FToolTip::loaded()->HideToolTip();
    }

    DemoHost silent;
    silent.atbActiveTB.Create(silent.pbActiveTB, silent.pbSourceBitmaps, silent.tmrCoolBar);
    silent.atbActiveTB.AddButton(QString(), QString());
    silent.atbActiveTB.MouseMoveEvent(0, 0, 10, 10);
    silent.atbActiveTB.TimerEvent();
    EXPECT_EQ(FToolTip::loaded(), nullptr) << "an empty text shows nothing";
}

}  // namespace
