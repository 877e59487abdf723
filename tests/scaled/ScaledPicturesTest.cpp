// Run at a fractional device pixel ratio (QUARNO_TEST_SCALE_FACTOR): pictures and lines keep
// whole device pixels, and each source pixel of a picture becomes one block of them.
#include "WorkbenchFixture.h"

#include "platform/PictureBox.h"
#include "toolbar/CActiveTB.h"

#include <QGuiApplication>
#include <QWidget>

#include <cmath>

namespace {

double requestedRatio() { return qEnvironmentVariable("QUARNO_TEST_SCALE_FACTOR").toDouble(); }

// The device pixel a logical edge falls on: the first whose centre lies at or after it.
int deviceAt(int logical, double ratio) { return static_cast<int>(std::ceil(logical * ratio - 0.5)); }

// A clean scaling: device pixel k of a picture shows the source pixel under its centre.
int sourceOf(int k, double ratio) { return static_cast<int>(std::floor((k + 0.5) / ratio)); }

QString hex(QRgb c) { return QString::number(c & 0xffffff, 16).rightJustified(6, QLatin1Char('0')); }

// The picture's w x h cell at (sx, sy), scaled cleanly, lies at the logical point (x, y) of the
// device image.
::testing::AssertionResult cleanCopyAt(const QImage& shown, int x, int y, const QImage& picture, int sx, int sy,
                                       double ratio, int w = 20, int h = 20)
{
    const int left = deviceAt(x, ratio);
    const int top = deviceAt(y, ratio);
    const int width = deviceAt(w, ratio);
    const int height = deviceAt(h, ratio);
    for (int l = 0; l < height; ++l)
        for (int k = 0; k < width; ++k) {
            const QRgb want = picture.pixel(sx + sourceOf(k, ratio), sy + sourceOf(l, ratio)) | 0xff000000u;
            const QRgb got = shown.pixel(left + k, top + l) | 0xff000000u;
            if (got != want)
                return ::testing::AssertionFailure()
                    << "device pixel (" << left + k << ", " << top + l << ") is " << qPrintable(hex(got))
                    << ", the clean scaling has " << qPrintable(hex(want));
        }
    return ::testing::AssertionSuccess();
}

class Scaled : public Workbench {};

TEST_F(Scaled, TheProgramRunsAtTheRequestedRatio)
{
    ASSERT_GT(requestedRatio(), 1.0) << "run without QUARNO_TEST_SCALE_FACTOR";
    EXPECT_DOUBLE_EQ(qApp->devicePixelRatio(), requestedRatio());
}

TEST_F(Scaled, LogicalPixelsFillWholeDevicePixelsWithoutGapOrOverlap)
{
    const double ratio = requestedRatio();
    QWidget window;
    platform::PictureBox box(&window);
    box.setGeometry(0, 0, 40, 20);
    box.setBackColor(Qt::white);
    window.show();
    ASSERT_DOUBLE_EQ(box.pixelRatio(), ratio);
    ASSERT_DOUBLE_EQ(box.image().devicePixelRatio(), ratio);
    ASSERT_GE(box.image().width(), static_cast<int>(std::ceil(40 * ratio)));
    // Columns of one logical pixel each, in turn red, green and blue, and a frame around them.
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int x = 0; x < 30; ++x)
        box.fillRect(x, 2, x, 9, QColor(colours[x % 3]));
    box.drawRectOutline(0, 12, 29, 18, Qt::black);

    const QImage shown = box.grab().toImage();
    for (int k = 0; k < deviceAt(30, ratio); ++k) {
        const int x = sourceOf(k, ratio);
        ASSERT_EQ(shown.pixel(k, deviceAt(5, ratio)), colours[x % 3]) << "device column " << k;
        ASSERT_EQ(shown.pixel(k, deviceAt(12, ratio)), qRgb(0, 0, 0)) << "top edge, device column " << k;
        ASSERT_EQ(shown.pixel(k, deviceAt(13, ratio)), x == 0 || x == 29 ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
            << "inside the frame, device column " << k;
    }
    EXPECT_EQ(shown.pixel(deviceAt(30, ratio), deviceAt(5, ratio)), qRgb(255, 255, 255)) << "nothing spills over";
}

// Every picture of the main window's bar, as it stands, sunken under a press, and greyed.
TEST_F(Scaled, TheToolbarShowsItsPicturesCleanlyScaled)
{
    const double ratio = requestedRatio();
    start();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(testsupport::activate(w));
    platform::PictureBox* bar = w->pbActiveTB();
    ASSERT_DOUBLE_EQ(bar->devicePixelRatioF(), ratio);
    const QImage strip = QImage(QStringLiteral(":/toolbar_strip.png")).convertToFormat(QImage::Format_RGB32);

    const QImage flat = bar->grab().toImage();
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(cleanCopyAt(flat, 6 + 24 * (i - 1), 6, strip, 20 * (i - 1), 0, ratio)) << "button " << i;

    w->atbActiveTB()->MouseDownEvent(1, 0, 60, 10);
    EXPECT_TRUE(cleanCopyAt(bar->grab().toImage(), 55, 7, strip, 40, 0, ratio)) << "button 3 pressed";
    w->atbActiveTB()->MouseUpEvent(1, 0, 300, 10);

    w->atbActiveTB()->EnableButton(2, false);
    w->atbActiveTB()->Refresh();
    EXPECT_TRUE(cleanCopyAt(bar->grab().toImage(), 30, 6, strip, 20, 20, ratio)) << "button 2 greyed";
}

}  // namespace
