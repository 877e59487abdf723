#pragma once
#include "platform/Screen.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

// Twip positions and sizes of a form's design table, turned into pixels through the one
// twips conversion so the layout scales with the screen's DPI.
namespace twiplayout {

inline QPoint point(double left, double top) { return {platform::twipsToPixels(left), platform::twipsToPixels(top)}; }

inline QRect rect(double left, double top, double width, double height)
{
    return {platform::twipsToPixels(left), platform::twipsToPixels(top), platform::twipsToPixels(width),
            platform::twipsToPixels(height)};
}

inline QFont font(const QString& family, double points, bool bold)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace twiplayout
