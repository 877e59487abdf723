#include "platform/PictureBox.h"

#include "platform/Screen.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace platform {
namespace {
int buttonMask(Qt::MouseButtons buttons)
{
    int mask = 0;
    if (buttons & Qt::LeftButton)
        mask |= 1;
    if (buttons & Qt::RightButton)
        mask |= 2;
    if (buttons & Qt::MiddleButton)
        mask |= 4;
    return mask;
}

int shiftMask(Qt::KeyboardModifiers modifiers)
{
    int mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= 1;
    if (modifiers & Qt::ControlModifier)
        mask |= 2;
    if (modifiers & Qt::AltModifier)
        mask |= 4;
    return mask;
}
}  // namespace

PictureBox::PictureBox(QWidget* parent) : QFrame(parent), backColor_(palette().color(QPalette::Window))
{
    setFrameStyle(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // The image is the whole picture; Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ensureImageCovers(std::max(1, innerWidth()), std::max(1, innerHeight()));
}

void PictureBox::setBorderStyle(int style)
{
    borderStyle_ = style;
    if (style == 0) {
        setFrameStyle(QFrame::NoFrame);
    } else {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(2);
    }
    ensureImageCovers(innerWidth(), innerHeight());
    update();
}

void PictureBox::setBackColor(const QColor& color)
{
    backColor_ = color;
    clear();
}

void PictureBox::setPicture(const QImage& picture)
{
    if (autoSize_) {
        // The box becomes the picture; its earlier, larger drawing goes with the old size.
        image_ = QImage();
        resize(picture.width() + width() - innerWidth(), picture.height() + height() - innerHeight());
    }
    ensureImageCovers(picture.width(), picture.height());
    QPainter p(&image());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, picture);
    p.end();
    imageChanged(picture.rect());
}

QImage& PictureBox::image()
{
    ensureImageCovers(innerWidth(), innerHeight());
    return image_;
}

void PictureBox::setOuterHeight(int height)
{
    resize(width(), height);
    // A hidden widget gets its resize event only when shown; the drawing cannot wait for that.
    ensureImageCovers(innerWidth(), innerHeight());
}

void PictureBox::clear()
{
    image().fill(backColor_);
    imageChanged(image_.rect());
}

QRect PictureBox::normalised(int x1, int y1, int x2, int y2) const
{
    return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

void PictureBox::fillRect(int x1, int y1, int x2, int y2, const QColor& color)
{
    const QRect r = normalised(x1, y1, x2, y2);
    QPainter p(&image());
    p.fillRect(r, color);
    p.end();
    imageChanged(r);
}

void PictureBox::drawRectOutline(int x1, int y1, int x2, int y2, const QColor& color)
{
    const QRect r = normalised(x1, y1, x2, y2);
    QPainter p(&image());
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
    p.end();
    imageChanged(r);
}

void PictureBox::drawLine(int x1, int y1, int x2, int y2, const QColor& color)
{
    QPainter p(&image());
    if (x1 == x2 || y1 == y2) {
        // Straight lines as fills: exact pixels, both ends included.
        p.fillRect(normalised(x1, y1, x2, y2), color);
    } else {
        p.setPen(QPen(color, 0));
        p.drawLine(x1, y1, x2, y2);
    }
    p.end();
    imageChanged(normalised(x1, y1, x2, y2));
}

double PictureBox::textWidth(const QString& text) const
{
    const QFontMetricsF fm(font());
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

double PictureBox::textHeight(const QString& text) const
{
    return QFontMetricsF(font()).height() * static_cast<double>(text.count(QLatin1Char('\n')) + 1);
}

void PictureBox::drawText(double x, double y, const QString& text)
{
    const QFontMetricsF fm(font());
    QPainter p(&image());
    p.setFont(font());
    p.setPen(foreColor_);
    double lineTop = y;
    QRectF drawn;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        p.drawText(QPointF(x, lineTop + fm.ascent()), line);
        drawn |= QRectF(x, lineTop, fm.horizontalAdvance(line), fm.height());
        lineTop += fm.height();
    }
    p.end();
    imageChanged(drawn.toAlignedRect());
}

void PictureBox::imageChanged(const QRect& area)
{
    ++drawCount_;
    update(area.translated(contentsRect().topLeft()).adjusted(-1, -1, 1, 1));
}

void PictureBox::ensureImageCovers(int width, int height)
{
    const int w = std::max(width, image_.width());
    const int h = std::max(height, image_.height());
    if (!image_.isNull() && w == image_.width() && h == image_.height())
        return;
    QImage grown(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    // Text drawn into the image must measure as it does on the widget.
    grown.setDotsPerMeterX(static_cast<int>(platform::roundHalfEven(logicalDpiX() / 0.0254)));
    grown.setDotsPerMeterY(static_cast<int>(platform::roundHalfEven(logicalDpiY() / 0.0254)));
    grown.fill(backColor_);
    if (!image_.isNull()) {
        QPainter p(&grown);
        p.drawImage(0, 0, image_);
    }
    image_ = grown;
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect inner = contentsRect();
    p.fillRect(inner, backColor_);
    p.drawImage(inner.topLeft(), image_, QRect(0, 0, inner.width(), inner.height()));
    p.end();
    QFrame::paintEvent(event);
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    ensureImageCovers(innerWidth(), innerHeight());
    emit resized();
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() - contentsRect().topLeft();
    emit mouseDown(buttonMask(event->button()), shiftMask(event->modifiers()), static_cast<float>(pos.x()),
                   static_cast<float>(pos.y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() - contentsRect().topLeft();
    emit mouseMove(buttonMask(event->buttons()), shiftMask(event->modifiers()), static_cast<float>(pos.x()),
                   static_cast<float>(pos.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() - contentsRect().topLeft();
    emit mouseUp(buttonMask(event->button()), shiftMask(event->modifiers()), static_cast<float>(pos.x()),
                 static_cast<float>(pos.y()));
}

void PictureBox::mouseDoubleClickEvent(QMouseEvent* /*event*/) { emit dblClick(); }

bool BitBlt(QImage& dest, int x, int y, int width, int height, const QImage& src, int xSrc, int ySrc)
{
    const QRect source = QRect(xSrc, ySrc, width, height).intersected(src.rect());
    const QRect target
        = QRect(x + source.x() - xSrc, y + source.y() - ySrc, source.width(), source.height()).intersected(dest.rect());
    if (target.isEmpty())
        return false;
    QPainter p(&dest);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target.topLeft(), src, target.translated(xSrc - x, ySrc - y));
    return true;
}

bool BitBlt(PictureBox& dest, int x, int y, int width, int height, const PictureBox& src, int xSrc, int ySrc)
{
    const bool copied = BitBlt(dest.image(), x, y, width, height, src.image(), xSrc, ySrc);
    if (copied)
        dest.imageChanged(QRect(x, y, width, height));
    return copied;
}

}  // namespace platform
