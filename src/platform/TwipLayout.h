#pragma once
#include "platform/Screen.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

// Twip positions and sizes of a form's design table, turned into pixels through the one
// twips conversion so the layout scales with the screen's DPI. Each edge and extent is
// converted on its own, as the design table gives them.
namespace twiplayout {

inline QPoint point(double left, double top) { return {platform::twipsToPixels(left), platform::twipsToPixels(top)}; }

inline QSize size(double width, double height)
{
    return {platform::twipsToPixels(width), platform::twipsToPixels(height)};
}

inline QRect rect(double left, double top, double width, double height)
{
    return {point(left, top), size(width, height)};
}

inline void place(QWidget* w, double left, double top, double width, double height)
{
    w->setGeometry(rect(left, top, width, height));
}

inline QFont font(const QString& family, double points, bool bold)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace twiplayout
