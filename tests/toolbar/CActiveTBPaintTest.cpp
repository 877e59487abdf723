/*
 * Drives the toolbar by direct calls to its event methods and then reads the picture box's image
 * pixel by pixel. A host wires a strip of pictures, a bar and a timer to the toolbar; buttons are
 * added first, a refresh, pointer report or setting then paints, and the tests compare edge
 * colours, picture blocks and line rows with fixed coordinates. The toolbar's raw fields are read
 * beside the pixels to tell stored sizes from drawn ones. The later tests cover what must not
 * paint or must fail: a bar without buttons, calls before Create, and a height change that
 * re-enters the painting.
 */
#include "DemoHost.h"
#include "ToolbarPixels.h"
#include "platform/Failure.h"
#include "platform/Screen.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

using namespace toolbartest;

namespace {

class MainBar : public ::testing::Test {
protected:
    void SetUp() override { host.setUpMainBar(); }

    const QImage& strip() const { return host.pbSourceBitmaps.image(); }
    platform::PictureBox& bar() { return host.pbActiveTB; }
    CActiveTB& tb() { return host.atbActiveTB; }
    // Buttons count from 1 and are 24 pixels apart, so left(3) is 4 + 48 = 52. Neighbours share a
    // column: button 1 ends at 28, where button 2 starts.
    static int left(int i) { return 4 + 24 * (i - 1); }

    DemoHost host;
};

TEST_F(MainBar, LaysOutFourFlatButtonsBetweenEtchedLines)
{
    // The block checks below rely on this layout: four pictures of 20 by 20 side by side, the
    // normal ones in the upper row and the greyed ones from y = 20 down.
    ASSERT_EQ(strip().size(), QSize(80, 40));
    ASSERT_EQ(host.pbSourceBitmaps.size(), QSize(80, 40)) << "sized to its picture";
    EXPECT_EQ(tb().fields().BarHeight, 34);
    EXPECT_EQ(bar().height(), 35);
    const int w = bar().innerWidth();
    EXPECT_TRUE(runIs(bar(), 0, 0, w - 1, 0, Shadow));
    EXPECT_TRUE(runIs(bar(), 0, 1, w - 1, 1, White));
    EXPECT_TRUE(runIs(bar(), 0, 32, w - 1, 32, Shadow));
    EXPECT_TRUE(runIs(bar(), 0, 33, w - 1, 33, White));
    EXPECT_TRUE(runIs(bar(), 0, 34, w - 1, 34, Grey));
    // A picture of 20 pixels in a button of 24 leaves 2 on each side, so button 3 has its left
    // edge at 52 and its picture at 54, taken from x = 40 of the strip.
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(edgesAre(bar(), left(i), 4, left(i) + 24, 28, Grey, Grey));
        EXPECT_TRUE(blockIs(bar(), left(i) + 2, 6, strip(), 20 * (i - 1), 0));
    }
    // The last button's right edge is 4 + 4 * 24 = 100, so the plain bar starts at column 101.
    EXPECT_TRUE(runIs(bar(), 101, 2, w - 1, 31, Grey));
}

TEST_F(MainBar, HoveredButtonRisesAndPressedButtonSinksWithItsPictureShifted)
{
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 40, 10), 2);
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, White, Shadow));
    EXPECT_TRUE(blockIs(bar(), 30, 6, strip(), 20, 0));

    EXPECT_EQ(tb().MouseDownEvent(1, 0, 40, 10), 2);
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, Shadow, White));
    EXPECT_TRUE(blockIs(bar(), 31, 7, strip(), 20, 0));
    // The picture moved from (30, 6) to (31, 7), so its old top row 6 would stay visible if the
    // face were not cleared before drawing.
    EXPECT_TRUE(runIs(bar(), 29, 5, 50, 6, Grey)) << "the old picture position is cleared";

    // Another button becoming active puts the previous one back flat.
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 80, 10), 4);
    // Columns 28 and 52 are shared with the neighbours, so only the columns between them are
    // checked for button 2.
    EXPECT_TRUE(runIs(bar(), 29, 4, 51, 4, Grey));
    EXPECT_TRUE(blockIs(bar(), 30, 6, strip(), 20, 0));
    EXPECT_TRUE(edgesAre(bar(), 76, 4, 100, 28, White, Shadow));
}

TEST_F(MainBar, DisabledButtonShowsItsGreyedPictureAndNeverRises)
{
    tb().EnableButton(3, false);
    // Indexes 0 and 5 lie just outside the four buttons and must be ignored; the loop below shows
    // that buttons 1, 2 and 4 keep their normal pictures.
    tb().EnableButton(0, false);
    tb().EnableButton(5, false);
    tb().Refresh();
    EXPECT_TRUE(blockIs(bar(), 54, 6, strip(), 40, 20));
    for (int i : {1, 2, 4})
        EXPECT_TRUE(blockIs(bar(), left(i) + 2, 6, strip(), 20 * (i - 1), 0)) << i;

    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        // A disabled button reports 0 like an empty place, yet its tooltip text is still made
        // pending.
        EXPECT_EQ(tb().MouseDownEvent(button, 0, 60, 10), 0);
        EXPECT_EQ(tb().fields().PendingTip, QStringLiteral(" Zip Selected "));
        EXPECT_TRUE(edgesAre(bar(), 52, 4, 76, 28, Grey, Grey));
        EXPECT_TRUE(blockIs(bar(), 54, 6, strip(), 40, 20)) << "the picture does not shift";
    }
}

// Inclusive edges, the later button on a shared edge, and nothing right of the inner width.
TEST(CActiveTBHitTest, FindsTheButtonUnderThePoint)
{
    struct Case {
        float x, y;
        int32_t expected;
    };
    // Button 1 spans 4 to 28 and button 2 spans 28 to 52, so x = 28 gives 2 while 27.5 still gives
    // 1. The right edge 100 belongs to button 4, and 124, where a fifth button would end, gives 0.
    const Case cases[] = {
        {28, 10, 2},  {27.5f, 10, 1}, {4, 4, 1},      {3.9f, 10, 0}, {100, 28, 4}, {100.5f, 10, 0},
        {124, 10, 0}, {10, 3, 0},     {10, 28.5f, 0}, {52, 4, 3},    {60, 28, 3},
    };
    // A press right after a press repeats its report; a movement off the bar in between does not.
    const auto press = [](CActiveTB& tb, float x, float y) {
        tb.MouseMoveEvent(0, 0, -5, -5);
        return tb.MouseDownEvent(2, 0, x, y);
    };
    DemoHost host;
    host.setUpMainBar();
    for (const Case& c : cases)
        EXPECT_EQ(press(host.atbActiveTB, c.x, c.y), c.expected) << c.x << ", " << c.y;

    // Button 4 spans 76 to 100 but the host is only 90 wide: 88 still hits it, 91 does not,
    // although it lies within the button. The miss also empties the pending tooltip text.
    DemoHost narrow(90);
    narrow.setUpMainBar();
    EXPECT_EQ(press(narrow.atbActiveTB, 88, 10), 4);
    EXPECT_EQ(press(narrow.atbActiveTB, 91, 10), 0) << "right of the host's inner width";
    EXPECT_EQ(narrow.atbActiveTB.fields().PendingTip, QString());
}

TEST(CActiveTBEdgeStyle, PaintsTheLinesOfEachStyleAndStoresOneForUnknownValues)
{
    struct Case {
        int32_t written, stored;
        QRgb row0, row1, row32, row33;
    };
    // Rows 0 and 1 are the upper pair of lines, rows 32 and 33 the lower pair. The values 7 and -1
    // fall outside 0 to 4, so they are stored as 1 and paint exactly as 1 does.
    const Case cases[] = {
        {0, 0, Grey, Grey, Grey, Grey},        {1, 1, Shadow, White, Shadow, White},
        {2, 2, Shadow, White, Grey, Grey},     {3, 3, White, Grey, Grey, Shadow},
        {4, 4, Shadow, Grey, Grey, White},     {7, 1, Shadow, White, Shadow, White},
        {-1, 1, Shadow, White, Shadow, White},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        DemoHost host;
        host.setUpMainBar();
        // Setting the style repaints on its own; no refresh stands between this call and the pixel
        // checks.
        host.atbActiveTB.EdgeStyle(c.written);
        EXPECT_EQ(host.atbActiveTB.EdgeStyle(), c.stored);
        const auto& bar = host.pbActiveTB;
        EXPECT_TRUE(runIs(bar, 0, 0, 399, 0, c.row0));
        EXPECT_TRUE(runIs(bar, 0, 1, 399, 1, c.row1));
        EXPECT_TRUE(runIs(bar, 0, 32, 399, 32, c.row32));
        EXPECT_TRUE(runIs(bar, 0, 33, 399, 33, c.row33));
    }
}

TEST(CActiveTBSizes, SetBitmapSizeMovesBothButtonSizesByTheDifference)
{
    CActiveTB tb;
    // The picture shrinks from 20 to 16, so both button sizes lose 4: the plain one goes from 24
    // to 20, the one with text from 30 to 26.
    tb.SetBitmapSize(16, 16);
    const auto& f = tb.fields();
    EXPECT_EQ(f.BitmapWidth, 16);
    EXPECT_EQ(f.BitmapHeight, 16);
    EXPECT_EQ(f.PlainButtonWidth, 20);
    EXPECT_EQ(f.PlainButtonHeight, 20);
    EXPECT_EQ(f.TextButtonWidth, 26);
    EXPECT_EQ(f.TextButtonHeight, 26);

    // Sets only the size used while captions are shown; the plain size stays at 20.
    tb.SetButtonSize(40, 50);
    EXPECT_EQ(f.TextButtonWidth, 40);
    EXPECT_EQ(f.TextButtonHeight, 50);
    EXPECT_EQ(f.PlainButtonWidth, 20);
}

TEST(CActiveTBSizes, CaptionsWidenTheButtonsOnlyWhileShown)
{
    DemoHost host;
    CActiveTB& tb = host.atbActiveTB;
    tb.Create(host.pbActiveTB, host.pbSourceBitmaps, host.tmrCoolBar);
    // The widest caption is in the middle, so the narrower one added after it must not shrink the
    // width again.
    const QString wide = QStringLiteral("Deselect everything");
    tb.AddButton(QStringLiteral("All"), QString());
    tb.AddButton(wide, QString());
    tb.AddButton(QStringLiteral("Zip"), QString());
    const int widthNeed = static_cast<int>(platform::roundHalfEven(host.pbActiveTB.textWidth(wide) + 4));
    const int heightNeed = static_cast<int>(platform::roundHalfEven(26 + host.pbActiveTB.textHeight(wide)));
    // With a need of 30 or less the default width would pass the next check without any widening.
    ASSERT_GT(widthNeed, 30);
    EXPECT_EQ(tb.fields().TextButtonWidth, widthNeed);
    EXPECT_EQ(tb.fields().TextButtonHeight, std::max(30, heightNeed));
    EXPECT_EQ(host.pbActiveTB.height(), 24) << "adding does not paint";

    tb.ShowText(true);
    const int W = widthNeed;
    const int H = tb.fields().TextButtonHeight;
    EXPECT_EQ(host.pbActiveTB.height(), H + 11);
    // One pixel past the shared edge at 4 + W, so the point can only belong to button 2. Mask 2
    // draws the button raised, where mask 1 would draw it sunken.
    EXPECT_EQ(tb.MouseDownEvent(2, 0, static_cast<float>(4 + W + 1), 10), 2);
    EXPECT_TRUE(edgesAre(host.pbActiveTB, 4 + W, 4, 4 + 2 * W, 4 + H, White, Shadow));
    // The caption sits under the picture in the text colour.
    const QImage caption = host.pbActiveTB.image().copy(4 + W + 1, 4 + 2 + 20 + 2, W - 1, H - 26);
    bool dark = false;
    for (int y = 0; y < caption.height(); ++y)
        for (int x = 0; x < caption.width(); ++x)
            dark = dark || qGray(caption.pixel(x, y)) < 64;
    EXPECT_TRUE(dark);

    tb.ShowText(false);
    EXPECT_EQ(host.pbActiveTB.height(), 35);
    // Tells the two widths apart: x = 29 is in button 2 at the plain width of 24, but would be in
    // button 1 at the caption width, which is above 30.
    EXPECT_EQ(tb.MouseMoveEvent(0, 0, 29, 10), 2);
    EXPECT_TRUE(edgesAre(host.pbActiveTB, 28, 4, 52, 28, White, Shadow));
}

TEST(CActiveTBSizes, DisabledCaptionIsEmbossedInHighlightAndShadow)
{
    DemoHost host;
    CActiveTB& tb = host.atbActiveTB;
    tb.Create(host.pbActiveTB, host.pbSourceBitmaps, host.tmrCoolBar);
    tb.AddButton(QStringLiteral("Off"), QString());
    tb.EnableButton(1, false);
    tb.ShowText(true);
    // The area below the picture, inside the button's edges: 4 + 2 + 20 + 2 = 28 is the caption's
    // first row.
    const QImage caption = host.pbActiveTB.image().copy(5, 28, 28, 20);
    int white = 0, shadow = 0, black = 0;
    for (int y = 0; y < caption.height(); ++y)
        for (int x = 0; x < caption.width(); ++x) {
            const QRgb c = caption.pixel(x, y);
            white += c == White;
            shadow += c == Shadow;
            black += qGray(c) < 64;
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(shadow, 0);
    EXPECT_EQ(black, 0);
    EXPECT_EQ(host.pbActiveTB.foreColor(), QColor(0, 0, 0)) << "the drawing colour goes back";
}

TEST(CActiveTBSizes, PicturePositionRoundsHalvesToEven)
{
    DemoHost host;
    CActiveTB& tb = host.atbActiveTB;
    tb.Create(host.pbActiveTB, host.pbSourceBitmaps, host.tmrCoolBar);
    tb.AddButton(QString(), QString());
    tb.AddButton(QString(), QString());
    // This size counts only while captions are shown, hence ShowText below. A width of 25 leaves
    // (25 - 20) / 2 = 2.5 beside the picture, giving 4 + 2.5 = 6.5 and 29 + 2.5 = 31.5. Both
    // buttons are needed: rounding halves up would give 7 and 32, cutting them off 6 and 31.
    tb.SetButtonSize(25, 30);
    tb.ShowText(true);
    const QImage& strip = host.pbSourceBitmaps.image();
    EXPECT_TRUE(blockIs(host.pbActiveTB, 6, 6, strip, 0, 0)) << "6.5 rounds to 6";
    EXPECT_TRUE(blockIs(host.pbActiveTB, 32, 6, strip, 20, 0)) << "31.5 rounds to 32";
}

TEST(CActiveTBPaint, NothingIsDrawnBeforeCreateOrWithoutButtons)
{
    DemoHost host;
    // Painting sets the bar's height, so a height of 60 that survives shows that no paint took
    // place.
    host.pbActiveTB.setOuterHeight(60);
    const auto before = host.pbActiveTB.drawCount();
    host.atbActiveTB.Refresh();
    host.atbActiveTB.Create(host.pbActiveTB, host.pbSourceBitmaps, host.tmrCoolBar);
    host.atbActiveTB.Refresh();
    host.atbActiveTB.EdgeStyle(3);
    EXPECT_EQ(host.atbActiveTB.MouseDownEvent(1, 0, 10, 10), 0);
    EXPECT_EQ(host.pbActiveTB.height(), 60);
    EXPECT_EQ(host.pbActiveTB.drawCount(), before);
    EXPECT_EQ(host.atbActiveTB.fields().BarHeight, 0);
}

TEST(CActiveTBPaint, UsingTheHostBeforeCreateFailsAsAnUnsetObject)
{
    CActiveTB tb;
    EXPECT_EQ(tb.MouseMoveEvent(0, 0, 0, 0), 0) << "ignored before anything is touched";
    // These three need the objects handed over by Create and must fail with the same code, not
    // crash or return quietly.
    for (const auto& call : std::vector<std::function<void()>> {
             [&] { tb.AddButton(QStringLiteral("A"), QString()); },
             [&] { tb.MouseDownEvent(1, 0, 10, 10); },
             [&] { tb.MouseUpEvent(1, 0, 10, 10); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const platform::Failure& failure) {
            EXPECT_EQ(failure.code(), platform::err::ObjectNotSet);
        }
    }
    // The failed AddButton must not leave a button counted.
    EXPECT_EQ(tb.fields().ButtonCount, 0);
}

TEST(CActiveTBPaint, CreateHidesTheStripAndStopsTheTimer)
{
    DemoHost host;
    // Timer and border start in the opposite state, so the checks below can only pass if Create
    // changes them.
    host.tmrCoolBar.start();
    host.pbActiveTB.setBorderStyle(1);
    host.atbActiveTB.Create(host.pbActiveTB, host.pbSourceBitmaps, host.tmrCoolBar);
    EXPECT_FALSE(host.pbSourceBitmaps.isVisible());
    EXPECT_FALSE(host.tmrCoolBar.isActive());
    EXPECT_EQ(host.pbActiveTB.borderStyle(), 0);
    EXPECT_TRUE(host.atbActiveTB.fields().Created);
    EXPECT_EQ(host.atbActiveTB.fields().BarHeight, 0) << "nothing is drawn yet";
}

// Setting the height re-enters through the owner's resize forwarding; the outer pointer report
// must still draw its raised button over the nested full repaint.
TEST_F(MainBar, ResizeDuringAPointerReportRepaintsAndKeepsTheRaisedButton)
{
    int resizes = 0;
    QObject::connect(&bar(), &platform::PictureBox::resized, [&resizes] { ++resizes; });
    // The first signal comes from the change to 50, the second from the repaint putting 35 back.
    bar().setOuterHeight(50);
    ASSERT_EQ(resizes, 2) << "the repaint sets the height back";
    EXPECT_EQ(bar().height(), 35);
    EXPECT_TRUE(runIs(bar(), 0, 32, 399, 32, Shadow));

    // With signals blocked the owner does not hear of the new height, so the bar stays 20 high and
    // blank until the pointer report finds it so. That report sets 35, which raises the one signal
    // counted below and repaints the whole bar from inside the report.
    bar().blockSignals(true);
    bar().setOuterHeight(20);
    bar().clear();
    bar().blockSignals(false);
    resizes = 0;
    EXPECT_EQ(tb().MouseMoveEvent(0, 0, 40, 10), 2);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(bar().height(), 35);
    EXPECT_TRUE(edgesAre(bar(), 28, 4, 52, 28, White, Shadow));
    EXPECT_TRUE(runIs(bar(), 0, 33, 399, 33, White)) << "the nested repaint drew the edge lines";
}

}  // namespace
