/*
 * Shows a straight line as a thin child widget whose geometry is the line itself, so painting only
 * fills it.
 */
#include "platform/LineShape.h"

#include <QPainter>

#include <algorithm>

namespace platform {

LineShape::LineShape(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void LineShape::setLine(QPoint from, QPoint to, int pixels)
{
    from_ = from;
    to_ = to;
    width_ = std::max(1, pixels);
    // An even width puts the extra pixel right and below: 4 gives half = 1, one pixel before and
    // two after.
    const int half = (width_ - 1) / 2;
    const QRect span = QRect(from, to).normalized();
    setGeometry(span.adjusted(-half, -half, width_ - 1 - half, width_ - 1 - half));
    update();
}

void LineShape::setLineColor(const QColor& color)
{
    color_ = color;
    update();
}

void LineShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color_);
}

}  // namespace platform
