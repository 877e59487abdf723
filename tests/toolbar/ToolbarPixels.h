#pragma once
#include "platform/PictureBox.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace toolbartest {

constexpr QRgb Grey = qRgb(192, 192, 192);
constexpr QRgb White = qRgb(255, 255, 255);
constexpr QRgb Shadow = qRgb(128, 128, 128);

inline QString hex(QRgb c) { return QString::number(c & 0xffffff, 16).rightJustified(6, QLatin1Char('0')); }

// Every pixel of the run from (x1, y1) to (x2, y2), both ends included, has the colour.
inline ::testing::AssertionResult runIs(const platform::PictureBox& box, int x1, int y1, int x2, int y2, QRgb colour)
{
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (box.image().pixel(x, y) != colour)
                return ::testing::AssertionFailure()
                    << "pixel (" << x << ", " << y << ") is " << qPrintable(hex(box.image().pixel(x, y))) << ", not "
                    << qPrintable(hex(colour));
    return ::testing::AssertionSuccess();
}

// The w x h block at (x, y) of the box equals the block at (sx, sy) of the picture.
inline ::testing::AssertionResult blockIs(const platform::PictureBox& box, int x, int y, const QImage& picture, int sx,
                                          int sy, int w = 20, int h = 20)
{
    for (int dy = 0; dy < h; ++dy)
        for (int dx = 0; dx < w; ++dx)
            if (box.image().pixel(x + dx, y + dy) != picture.pixel(sx + dx, sy + dy))
                return ::testing::AssertionFailure()
                    << "pixel (" << x + dx << ", " << y + dy << ") differs from (" << sx + dx << ", " << sy + dy << ")";
    return ::testing::AssertionSuccess();
}

// The edge look of the button rectangle (x1, y1)-(x2, y2): light and dark as given.
inline ::testing::AssertionResult edgesAre(const platform::PictureBox& box, int x1, int y1, int x2, int y2,
                                           QRgb topLeft, QRgb bottomRight)
{
    if (auto r = runIs(box, x1, y1, x2 - 1, y1, topLeft); !r)
        return r << " (top edge)";
    if (auto r = runIs(box, x1, y1, x1, y2 - 1, topLeft); !r)
        return r << " (left edge)";
    if (auto r = runIs(box, x1, y2, x2, y2, bottomRight); !r)
        return r << " (bottom edge)";
    if (auto r = runIs(box, x2, y1, x2, y2, bottomRight); !r)
        return r << " (right edge)";
    return ::testing::AssertionSuccess();
}

}  // namespace toolbartest
