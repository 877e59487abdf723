/*
 * Exercises the drawing surface, the mouse signals and the block copy that the toolbar is built
 * on. Drawing goes into an image held by the box, which the tests read directly, and painting
 * copies that image to the widget, which they check through grab(). Mouse events are simulated
 * with QTest and caught with signal spies, whose arguments are button, shift state, x and y.
 */
#include "ToolbarPixels.h"
#include "platform/PictureBox.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using platform::PictureBox;
using namespace toolbartest;

namespace {

TEST(PictureBox, DrawingPersistsAcrossResizesAndTheImageOnlyGrows)
{
    QWidget window;
    PictureBox box(&window);
    box.setGeometry(0, 0, 50, 30);
    box.setBackColor(QColor(192, 192, 192));
    window.show();
    box.fillRect(10, 10, 12, 11, Qt::red);
    box.drawRectOutline(20, 5, 24, 8, Qt::white);
    box.drawLine(0, 29, 49, 29, Qt::black);
    EXPECT_TRUE(runIs(box, 10, 10, 12, 11, qRgb(255, 0, 0)));
    EXPECT_TRUE(runIs(box, 13, 10, 13, 11, Grey)) << "both ends included, no more";
    EXPECT_TRUE(runIs(box, 20, 5, 24, 5, White));
    EXPECT_TRUE(runIs(box, 24, 5, 24, 8, White));
    EXPECT_TRUE(runIs(box, 21, 6, 23, 7, Grey)) << "an outline leaves the inside alone";
    EXPECT_TRUE(runIs(box, 0, 29, 49, 29, qRgb(0, 0, 0)));

    // Shrinks the box below the drawn rows first, then enlarges it past its first size. The red
    // run at row 10 lies just outside a height of 10, so it survives only if the image is not cut
    // down.
    box.setOuterHeight(10);
    box.resize(80, 40);
    EXPECT_TRUE(runIs(box, 10, 10, 12, 11, qRgb(255, 0, 0))) << "what was hidden by shrinking comes back";
    EXPECT_TRUE(runIs(box, 50, 0, 79, 39, Grey));
    EXPECT_EQ(box.grab().toImage().pixel(11, 10), qRgb(255, 0, 0)) << "painting copies the image";

    box.setBackColor(QColor(0, 0, 128));
    EXPECT_TRUE(runIs(box, 0, 0, 79, 39, qRgb(0, 0, 128))) << "a new background erases the drawing";
}

TEST(PictureBox, DrawingIntoAHiddenResizedBoxIsKeptWhenItIsShown)
{
    QWidget window;
    PictureBox box(&window);
    box.resize(200, 20);
    // Column 150 exists only after the resize, so the image must have grown already while the
    // window was still hidden.
    box.fillRect(150, 5, 160, 6, Qt::red);
    window.show();
    EXPECT_TRUE(runIs(box, 150, 5, 160, 6, qRgb(255, 0, 0)));
    EXPECT_EQ(box.grab().toImage().pixel(155, 6), qRgb(255, 0, 0));
}

TEST(PictureBox, BorderShrinksTheInnerAreaAndShiftsTheCoordinates)
{
    QWidget window;
    PictureBox box(&window);
    box.setBorderStyle(1);
    box.setGeometry(0, 0, 50, 30);
    window.show();
    // The border takes two pixels on each side: 50 - 4 = 46 and 30 - 4 = 26. Inner point (0, 0) is
    // therefore widget pixel (2, 2).
    EXPECT_EQ(box.innerWidth(), 46);
    EXPECT_EQ(box.innerHeight(), 26);
    box.fillRect(0, 0, 0, 0, Qt::red);
    EXPECT_EQ(box.grab().toImage().pixel(2, 2), qRgb(255, 0, 0));

    QSignalSpy down(&box, &PictureBox::mouseDown);
    QTest::mousePress(&box, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, {12, 7});
    QTest::mouseRelease(&box, Qt::LeftButton, {}, {12, 7});
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(down[0][0].toInt(), 1);
    // Shift counts 1 and Ctrl 2, which makes 3. The position loses the border: (12, 7) in the
    // widget is reported as (10, 5).
    EXPECT_EQ(down[0][1].toInt(), 3);
    EXPECT_EQ(down[0][2].toFloat(), 10.0f);
    EXPECT_EQ(down[0][3].toFloat(), 5.0f);
}

TEST(PictureBox, ReportsClassicButtonMasksAndADoubleClickApart)
{
    PictureBox box;
    box.resize(40, 40);
    box.show();
    QSignalSpy down(&box, &PictureBox::mouseDown);
    QSignalSpy move(&box, &PictureBox::mouseMove);
    QSignalSpy up(&box, &PictureBox::mouseUp);
    QSignalSpy dbl(&box, &PictureBox::dblClick);

    // Right is 2 and middle is 4. A press or release reports just the button that changed, while
    // the move in between reports 2 + 4 = 6.
    QTest::mousePress(&box, Qt::RightButton, {}, {5, 5});
    QTest::mousePress(&box, Qt::MiddleButton, {}, {5, 5});
    QTest::mouseMove(&box, {6, 6});
    QTest::mouseRelease(&box, Qt::MiddleButton, Qt::AltModifier, {6, 6});
    QTest::mouseRelease(&box, Qt::RightButton, {}, {6, 6});
    ASSERT_EQ(down.count(), 2);
    EXPECT_EQ(down[0][0].toInt(), 2);
    EXPECT_EQ(down[1][0].toInt(), 4);
    ASSERT_EQ(move.count(), 1);
    EXPECT_EQ(move[0][0].toInt(), 6) << "a movement reports every button held";
    ASSERT_EQ(up.count(), 2);
    EXPECT_EQ(up[0][0].toInt(), 4);
    EXPECT_EQ(up[0][1].toInt(), 4);

    down.clear();
    up.clear();
    QTest::mousePress(&box, Qt::LeftButton, {}, {5, 5});
    QTest::mouseRelease(&box, Qt::LeftButton, {}, {5, 5});
    QTest::mouseDClick(&box, Qt::LeftButton, {}, {5, 5});
    QTest::mouseRelease(&box, Qt::LeftButton, {}, {5, 5});
    // The second press arrives as dblClick and not as mouseDown, but both releases are reported.
    EXPECT_EQ(down.count(), 1);
    EXPECT_EQ(dbl.count(), 1);
    EXPECT_EQ(up.count(), 2);
}

TEST(PictureBox, BitBltCopiesABlockAndLeavesOutWhatLiesOutside)
{
    QImage src(4, 4, QImage::Format_RGB32);
    // Each source pixel holds its own position, ten times x in red and ten times y in green, so a
    // copied pixel tells where it came from.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            src.setPixel(x, y, qRgb(x * 10, y * 10, 0));
    QImage dest(6, 6, QImage::Format_RGB32);
    dest.fill(Qt::white);

    // Source (2, 1) lands on (1, 2), so target (2, 3) must show source (3, 2), which is (30, 20,
    // 0).
    EXPECT_TRUE(platform::BitBlt(dest, 1, 2, 2, 2, src, 2, 1));
    EXPECT_EQ(dest.pixel(1, 2), qRgb(20, 10, 0));
    EXPECT_EQ(dest.pixel(2, 3), qRgb(30, 20, 0));
    EXPECT_EQ(dest.pixel(3, 2), qRgb(255, 255, 255));

    // Target (4, 4) would come from source (-1, -1) and stays white; (5, 5) comes from source (0,
    // 0), which is black. Columns and rows from 6 on fall off the target.
    EXPECT_TRUE(platform::BitBlt(dest, 4, 4, 4, 4, src, -1, -1)) << "clipped on both sides";
    EXPECT_EQ(dest.pixel(4, 4), qRgb(255, 255, 255));
    EXPECT_EQ(dest.pixel(5, 5), qRgb(0, 0, 0));
    // The block starts beyond the 4 x 4 source, so nothing is left to copy and the result is
    // false.
    EXPECT_FALSE(platform::BitBlt(dest, 0, 0, 2, 2, src, 8, 8));
}

}  // namespace
