/*
 * Checks two placement calculations with plain rectangles, so no window is opened.
 * centredClientRect centres the framed dialog over a reference, keeps the frame on the screen and
 * returns the client area inside it. helpWindowPosition tries the right side of the main window,
 * then the left, then centres over it, and keeps the result on the screen.
 */
#include "TestSupport.h"

#include "platform/HelpWindow.h"
#include "platform/Placement.h"

#include <gtest/gtest.h>

// A dialog shown for the first time has no frame yet: it is placed by the frame it will get, so
// its first showing lands where every later one does.
TEST(Placement, DialogFrameIsCentredWhetherTheFrameIsKnownYetOrNot)
{
    const QRect main(100, 50, 660, 480);
    const QMargins frame(1, 24, 1, 1);
    const QRect screen(0, 0, 1280, 1024);
    // The frame 302 x 225 goes to (279, 177); the client area sits inside it.
    EXPECT_EQ(platform::centredClientRect(main, QSize(300, 200), frame, screen), QRect(280, 201, 300, 200));
    // Without margins the client size itself is centred: y is 50 + (480 - 200) / 2 = 190, not 201.
    EXPECT_EQ(platform::centredClientRect(main, QSize(300, 200), QMargins(), screen), QRect(280, 190, 300, 200));

    struct Case {
        const char* what;
        QRect reference;
        QRect expected;
    };
    // The frame is what stays on the screen: at the right edge it starts at 1280 - 302 = 978, so
    // the client area starts at 979. A negative half is cut toward zero: (50 - 225) / 2 gives -87,
    // so the frame's top is 413 and the client's 437.
    const Case cases[] = {
        {"kept off the left and top edges", QRect(-400, -300, 200, 100), QRect(1, 24, 300, 200)},
        {"kept off the right and bottom edges", QRect(1200, 1000, 200, 100), QRect(979, 823, 300, 200)},
        {"larger than the reference", QRect(500, 500, 100, 50), QRect(400, 437, 300, 200)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::centredClientRect(c.reference, QSize(300, 200), frame, screen), c.expected) << c.what;
}

TEST(Placement, HelpWindowGoesBesideTheMainWindowOrCentredOverIt)
{
    const QRect screen(0, 0, 1920, 1040);
    const QSize help(642, 585);
    struct Case {
        const char* what;
        QRect main;
        QPoint expected;
    };
    // The right side needs main's right edge plus 642 to fit in 1920: 860 + 642 does, 1300 + 642
    // does not. The left needs main's x to be at least 642, so 640 just fails and the window is
    // centred at 640 + 9.
    const Case cases[] = {
        {"room on the right", QRect(200, 100, 660, 480), QPoint(860, 100)},
        {"room on the left only", QRect(1200, 100, 660, 480), QPoint(558, 100)},
        {"no room on either side", QRect(640, 100, 660, 480), QPoint(649, 48)},
        {"beside, pulled up inside the screen", QRect(200, 700, 660, 480), QPoint(860, 455)},
        {"centred, kept inside the screen", QRect(640, -200, 660, 200), QPoint(649, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::helpWindowPosition(c.main, help, screen), c.expected) << c.what;
    EXPECT_EQ(platform::helpWindowPosition(QRect(0, 0, 660, 480), help, QRect(0, 0, 800, 600)), QPoint(9, 0))
        << "a screen too small for both: centred, inside the screen";
}
