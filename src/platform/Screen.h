#pragma once
#include <QSize>
#include <functional>

namespace platform {

// Twips are 1/1440 inch. One conversion for the whole program: pixels = twips x DPI / 1440,
// a half going to the even neighbour (15 twips per pixel at 96 DPI).
int twipsToPixels(double twips);
double pixelsToTwips(double pixels);
double logicalDpi();

// The primary screen's size in twips: its pixel size x 1440 / its logical DPI.
QSizeF screenSizeTwips();
// Test seam: replaces the screen's size in twips.
void setScreenSizeTwipsOverride(std::function<QSizeF()> source);

// Round to nearest, a half going to the even neighbour.
long long roundHalfEven(double value);

}  // namespace platform
