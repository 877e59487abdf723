/*
 * Paints an outline as four filled bands along the widget's edges, in the colour and width that
 * the setters store before asking for a repaint.
 */
#include "platform/RectangleShape.h"

#include <QPainter>

#include <algorithm>

namespace platform {

RectangleShape::RectangleShape(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void RectangleShape::setBorderColor(const QColor& color)
{
    color_ = color;
    update();
}

void RectangleShape::setBorderWidth(int pixels)
{
    // Zero and negative widths become 1.
    width_ = std::max(1, pixels);
    update();
}

void RectangleShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Filled bands instead of a stroked pen, so the outline stays inside the bounds exactly.
    const QRect r = rect();
    // Half the shorter side is the limit, so opposite bands never overlap: a 10 x 5 widget with
    // width 4 gets bands of 2, and one only a pixel high gets none.
    const int w = std::min({width_, r.width() / 2, r.height() / 2});
    if (w <= 0)
        return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), w), color_);
    p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), color_);
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), color_);
    p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), color_);
}

}  // namespace platform
