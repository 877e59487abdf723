/*
 * Converts between twips and pixels with the primary screen's logical DPI, read afresh at each
 * call. The vertical DPI serves both conversions, while screenSizeTwips() uses each axis's own
 * unless an override supplies the size.
 */
#include "platform/Screen.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace platform {
namespace {
std::function<QSizeF()>& screenOverride()
{
    static std::function<QSizeF()> source;
    return source;
}
}  // namespace

// nearbyint() rounds by the current rounding mode, by default 2.5 to 2 and 3.5 to 4; llrint() then
// only changes the type.
long long roundHalfEven(double value) { return std::llrint(std::nearbyint(value)); }

double logicalDpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // A DPI of zero would make pixelsToTwips() divide by it.
    return dpi > 0 ? dpi : 96.0;
}

int twipsToPixels(double twips) { return static_cast<int>(roundHalfEven(twips * logicalDpi() / 1440.0)); }

double pixelsToTwips(double pixels) { return pixels * 1440.0 / logicalDpi(); }

QSizeF screenSizeTwips()
{
    if (screenOverride())
        return screenOverride()();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QSize px = screen->size();
    return {px.width() * 1440.0 / screen->logicalDotsPerInchX(), px.height() * 1440.0 / screen->logicalDotsPerInchY()};
}

void setScreenSizeTwipsOverride(std::function<QSizeF()> source) { screenOverride() = std::move(source); }

}  // namespace platform
