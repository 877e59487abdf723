#include "Contrast.h"
#include "DemoHost.h"
#include "TestSupport.h"
#include "ToolbarPixels.h"
#include "toolbar/FToolTip.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace toolbartest;

namespace {

// The image with the dotted focus mark just inside button i of the main window's bar.
QImage withMark(QImage image, int i)
{
    const int x1 = 4 + 24 * (i - 1) + 1;
    const int x2 = x1 + 22;
    for (int y = 5; y <= 27; ++y)
        for (int x = x1; x <= x2; ++x)
            if ((x + y) % 2 == 0 && (y == 5 || y == 27 || x == x1 || x == x2))
                image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.setUpMainBar();
        tb().setKeyboardButtonHandler([this](int32_t b) { reported.push_back(b); });
    }
    void TearDown() override
    {
        if (FToolTip* tip = FToolTip::loaded())
            tip->HideToolTip();
        testsupport::pumpEvents();
    }

    bool key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { return tb().KeyPressEvent(k, mods); }
    // The buttons' own pixels, without the plain bar around them.
    QImage buttons() const { return host.pbActiveTB.image().copy(4, 4, 4 * 24 + 1, 25); }

    platform::PictureBox& bar() { return host.pbActiveTB; }
    CActiveTB& tb() { return host.atbActiveTB; }

    DemoHost host;
    std::vector<int32_t> reported;
};

TEST(KeyboardLook, TheFocusMarkShowsWithEveryFocusAndTheHighlightOnlyByTab)
{
    DemoHost pointer;
    pointer.setUpMainBar();
    pointer.atbActiveTB.MouseMoveEvent(0, 0, 40, 10);

    DemoHost keys;
    keys.setUpMainBar();
    const QImage untouched = keys.pbActiveTB.image().copy();
    // A click, or a focus the program gives (as at start), shows where the keys act, no more.
    for (const auto reason : {Qt::MouseFocusReason, Qt::OtherFocusReason, Qt::ActiveWindowFocusReason}) {
        keys.atbActiveTB.FocusInEvent(reason);
        EXPECT_EQ(keys.atbActiveTB.KeyboardButton(), 0) << reason;
        EXPECT_EQ(keys.atbActiveTB.FocusButton(), 1) << reason;
        EXPECT_EQ(keys.pbActiveTB.image(), withMark(untouched, 1)) << reason;
        keys.atbActiveTB.FocusOutEvent(reason);
        EXPECT_EQ(keys.atbActiveTB.FocusButton(), 0) << reason;
        EXPECT_EQ(keys.pbActiveTB.image(), untouched) << reason;
    }
    // The mark stands out from the button face as a focus indicator must (3:1 at least).
    EXPECT_GE(contrast::ratio(qRgb(0, 0, 0), Grey), 3.0);

    keys.atbActiveTB.FocusInEvent(Qt::TabFocusReason);
    EXPECT_EQ(keys.atbActiveTB.KeyboardButton(), 1);
    ASSERT_TRUE(keys.atbActiveTB.KeyPressEvent(Qt::Key_Right, Qt::NoModifier));
    EXPECT_EQ(keys.atbActiveTB.KeyboardButton(), 2);
    EXPECT_EQ(keys.atbActiveTB.FocusButton(), 2);
    EXPECT_EQ(keys.pbActiveTB.image(), withMark(pointer.pbActiveTB.image(), 2)) << "the pointer's raised edge";

    keys.atbActiveTB.FocusOutEvent(Qt::TabFocusReason);
    EXPECT_EQ(keys.atbActiveTB.KeyboardButton(), 0);
    EXPECT_EQ(keys.pbActiveTB.image(), untouched) << "leaving erases every keyboard pixel";
}

TEST(KeyboardLook, TheMarkFollowsAPressAndStaysClearOfTheSunkenPicture)
{
    DemoHost host;
    host.setUpMainBar();
    DemoHost pressed;
    pressed.setUpMainBar();
    pressed.atbActiveTB.MouseDownEvent(1, 0, 60, 10);

    host.atbActiveTB.FocusInEvent(Qt::MouseFocusReason);
    host.atbActiveTB.MouseDownEvent(1, 0, 60, 10);
    EXPECT_EQ(host.atbActiveTB.FocusButton(), 3);
    EXPECT_EQ(host.pbActiveTB.image(), withMark(pressed.pbActiveTB.image(), 3));
    // A press beside the buttons or on a disabled one leaves the mark where it is.
    host.atbActiveTB.EnableButton(4, false);
    host.atbActiveTB.MouseDownEvent(1, 0, 90, 10);
    host.atbActiveTB.MouseDownEvent(1, 0, 200, 10);
    EXPECT_EQ(host.atbActiveTB.FocusButton(), 3);
}

TEST_F(Keyboard, ArrowsHomeAndEndMoveWithinTheFourButtons)
{
    tb().FocusInEvent(Qt::BacktabFocusReason);
    struct Step {
        int key;
        int32_t at;
    };
    const Step steps[] = {{Qt::Key_Left, 1},  {Qt::Key_Right, 2}, {Qt::Key_End, 4},
                          {Qt::Key_Right, 4}, {Qt::Key_Left, 3},  {Qt::Key_Home, 1}};
    for (const Step& s : steps) {
        EXPECT_TRUE(key(s.key));
        EXPECT_EQ(tb().KeyboardButton(), s.at) << s.key;
    }
    EXPECT_EQ(reported, (std::vector<int32_t> {1, 2, 4, 3, 1})) << "told only of changes";
    EXPECT_FALSE(key(Qt::Key_A));
    EXPECT_FALSE(key(Qt::Key_Right, Qt::ControlModifier)) << "modified keys stay for shortcuts";
    EXPECT_EQ(tb().KeyboardButton(), 1);
}

TEST_F(Keyboard, SpaceAndEnterClickTheHighlightedButtonAsARelease)
{
    tb().FocusInEvent(Qt::TabFocusReason);
    const int keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space};
    for (int k : keys) {
        EXPECT_TRUE(key(k));
        key(Qt::Key_Right);
    }
    EXPECT_EQ(host.clicks, (std::vector<int32_t> {1, 2, 3, 4}));

    // A disabled button answers as a release over it does: with 0.
    tb().EnableButton(4, false);
    key(Qt::Key_Space);
    EXPECT_EQ(host.clicks.back(), 0);
}

TEST_F(Keyboard, WithTheMarkShownTheFirstKeyActsAndWithoutItOnlyShowsWhere)
{
    // The strip holds the focus at startup without having been reached by keyboard: the mark
    // already shows the button the keys act on.
    tb().FocusInEvent(Qt::OtherFocusReason);
    EXPECT_TRUE(key(Qt::Key_Return));
    EXPECT_EQ(host.clicks, (std::vector<int32_t> {1}));
    EXPECT_TRUE(key(Qt::Key_Right));
    EXPECT_EQ(tb().KeyboardButton(), 2);

    // Keys that reach the bar while it shows no mark first show where they act.
    DemoHost unfocused;
    unfocused.setUpMainBar();
    EXPECT_TRUE(unfocused.atbActiveTB.KeyPressEvent(Qt::Key_Space, Qt::NoModifier));
    EXPECT_TRUE(unfocused.clicks.empty());
    EXPECT_EQ(unfocused.atbActiveTB.KeyboardButton(), 1);
    EXPECT_TRUE(unfocused.atbActiveTB.KeyPressEvent(Qt::Key_Right, Qt::NoModifier));
    EXPECT_EQ(unfocused.atbActiveTB.KeyboardButton(), 2);
}

TEST_F(Keyboard, APressOfTheMouseEndsTheKeyboardLook)
{
    const QImage untouched = bar().image().copy();
    tb().FocusInEvent(Qt::TabFocusReason);
    tb().MouseDownEvent(1, 0, 200, 10);
    EXPECT_EQ(tb().KeyboardButton(), 0);
    EXPECT_EQ(bar().image(), withMark(untouched, 1)) << "the mark stays with the focus";
    // Nor does the window's focus coming back restore it.
    tb().FocusOutEvent(Qt::ActiveWindowFocusReason);
    tb().FocusInEvent(Qt::ActiveWindowFocusReason);
    EXPECT_EQ(tb().KeyboardButton(), 0);
}

TEST_F(Keyboard, TheHighlightComesBackWithTheWindowAndTheTooltipFollowsIt)
{
    tb().FocusInEvent(Qt::TabFocusReason);
    key(Qt::Key_End);
    tb().FocusOutEvent(Qt::ActiveWindowFocusReason);
    EXPECT_EQ(tb().KeyboardButton(), 0);
    tb().FocusInEvent(Qt::ActiveWindowFocusReason);
    EXPECT_EQ(tb().KeyboardButton(), 4);

    EXPECT_TRUE(host.tmrCoolBar.isActive()) << "the tip waits as long as on hover";
    tb().TimerEvent();
    FToolTip* tip = FToolTip::loaded();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->labToolTip->text(), QStringLiteral(" Browse "));
    // Under the highlighted button, whatever the pointer does.
    const QPoint button = bar().mapToGlobal(QPoint(4 + 3 * 24, 28));
    EXPECT_GE(tip->x(), button.x());
    EXPECT_LE(tip->x(), button.x() + 24);
    EXPECT_GT(tip->y(), button.y());

    key(Qt::Key_Home);
    EXPECT_FALSE(tip->isVisible()) << "moving on hides the old tip";
    tb().TimerEvent();
    tip = FToolTip::loaded();  // a hidden tip is unloaded; the next is a new window
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->labToolTip->text(), QStringLiteral(" Select All "));
    tb().FocusOutEvent(Qt::TabFocusReason);
    EXPECT_FALSE(tip->isVisible());
}

}  // namespace
