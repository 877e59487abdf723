/*
 * Three small widgets paint or size themselves from values their setters store. The two shapes
 * ignore mouse and focus, clamp thickness to at least one pixel and call update() for a later
 * repaint, while the label resizes at once.
 */
#include "platform/ClassicControls.h"

#include <QEvent>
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
    width_ = std::max(1, pixels);
    update();
}

void RectangleShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Filled bands instead of a stroked pen, so the outline stays inside the bounds exactly.
    const QRect r = rect();
    // The band is capped at half the shorter side, so opposite bands never overlap: a 10 by 4
    // widget with width 5 gets 2.
    const int w = std::min({width_, r.width() / 2, r.height() / 2});
    if (w <= 0)
        return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), w), color_);
    // QRect::bottom() is the last row inside, hence the + 1: height 10 and w 2 start at row 8.
    p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), color_);
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), color_);
    p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), color_);
}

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
    // An even thickness puts its spare pixel below or to the right: width 4 gives half 1, so a
    // line at y 20 covers rows 19 to 22.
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

AutoSizeLabel::AutoSizeLabel(QWidget* parent) : QLabel(parent) {}

void AutoSizeLabel::setCaption(const QString& caption)
{
    setText(caption);
    adjustSize();
}

void AutoSizeLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        adjustSize();
}

}  // namespace platform
