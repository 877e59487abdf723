/*
 * Checks a tooltip window that is loaded on demand: instance() creates it or hands back the one
 * there is, ShowToolTip fits it to its text and keeps it on the screen, and HideToolTip takes it
 * out of the loaded forms. The fixture replaces the screen size with 640 x 480 pixels, so the
 * expected positions do not depend on the real display. A tip left open by a test is hidden in
 * TearDown, because the next test would otherwise get the same window back.
 */
#include "TestSupport.h"
#include "platform/LoadedForms.h"
#include "platform/Screen.h"
#include "toolbar/FToolTip.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

class ToolTipWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setScreenSizeTwipsOverride(
            [] { return QSizeF(platform::pixelsToTwips(640), platform::pixelsToTwips(480)); });
    }
    void TearDown() override
    {
        platform::setScreenSizeTwipsOverride({});
        // Asks loaded() and not instance(), which would create a tip just to hide it.
        if (FToolTip* tip = FToolTip::loaded())
            tip->HideToolTip();
        testsupport::pumpEvents();
    }
};

TEST_F(ToolTipWindow, SizesItselfToTheTextAndStaysOnTheScreen)
{
    struct Case {
        QPoint at;
        bool flushRight, flushBottom;
    };
    // At x = 630 the tip would cross the right edge, so its x becomes 640 minus its width; y = 475
    // is corrected the same way against 480, and the last case needs both.
    const Case cases[] = {
        {{100, 100}, false, false},
        {{630, 100}, true, false},
        {{100, 475}, false, true},
        {{639, 479}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x());
        FToolTip& tip = FToolTip::instance();
        tip.move(c.at);
        tip.ShowToolTip(QStringLiteral(" Zip Selected "));
        const QLabel* label = tip.labToolTip;
        EXPECT_EQ(tip.width(), 1 + label->width() + 4);
        EXPECT_EQ(tip.height(), 1 + label->height() + 4);
        EXPECT_EQ(tip.x(), c.flushRight ? 640 - tip.width() : c.at.x());
        EXPECT_EQ(tip.y(), c.flushBottom ? 480 - tip.height() : c.at.y());
        EXPECT_TRUE(tip.isVisible());
        tip.HideToolTip();
    }
}

TEST_F(ToolTipWindow, ATooWideTipStartsAtTheLeftEdge)
{
    FToolTip& tip = FToolTip::instance();
    tip.move(300, 300);
    tip.ShowToolTip(QString(200, QLatin1Char('W')));
    // Wider than the screen, so 640 minus the width would be negative; x stops at 0 and the start
    // of the text stays readable.
    EXPECT_GT(tip.width(), 640);
    EXPECT_EQ(tip.x(), 0);
}

TEST_F(ToolTipWindow, EmptyTextShowsNothing)
{
    FToolTip& tip = FToolTip::instance();
    tip.ShowToolTip(QString());
    EXPECT_FALSE(tip.isVisible());
    // This is the text of a newly created label, so the empty call left it untouched.
    EXPECT_EQ(tip.labToolTip->text(), QStringLiteral("Tooltip"));
}

// Its yellow is fixed, so its text is too: a dark desktop's light text colour stays out.
TEST_F(ToolTipWindow, TextStaysBlackOnTheYellowUnderADarkPalette)
{
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
    FToolTip& tip = FToolTip::instance();
    tip.ShowToolTip(QStringLiteral(" Zip Selected "));
    const QImage shot = tip.labToolTip->grab().toImage();
    // The dark palette's own text colour has a grey value of 238 and would not count here; only
    // text darker than 64 does.
    int darkPixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            darkPixels += qGray(shot.pixel(x, y)) < 64 ? 1 : 0;
    tip.HideToolTip();
    QApplication::setPalette(saved);
    EXPECT_GT(darkPixels, 10) << "no dark text on the yellow";
}

TEST_F(ToolTipWindow, HideUnloadsItAndTheNextUseLoadsANewOne)
{
    FToolTip& first = FToolTip::instance();
    EXPECT_EQ(&FToolTip::instance(), &first) << "at most one";
    const int loaded = platform::LoadedForms::count();
    EXPECT_EQ(platform::LoadedForms::at(loaded - 1), &first);
    EXPECT_FALSE(first.isVisible()) << "hidden when created";
    EXPECT_EQ(first.palette().color(QPalette::Window), QColor(255, 255, 192));

    first.ShowToolTip(QStringLiteral(" Browse "));
    // The reference is read again below, so the object must outlive its removal from the loaded
    // forms.
    first.HideToolTip();
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(FToolTip::loaded(), nullptr);
    EXPECT_EQ(platform::LoadedForms::count(), loaded - 1);

    FToolTip& second = FToolTip::instance();
    EXPECT_EQ(second.labToolTip->text(), QStringLiteral("Tooltip"));
    EXPECT_FALSE(second.isVisible());
}

}  // namespace
