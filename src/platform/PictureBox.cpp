/*
 * A framed widget that keeps its drawing in an image, so painting only copies pixels to the
 * screen. Callers draw in logical pixels; the image holds device pixels, and deviceEdge() is the
 * shared rule that turns one into the other for fills, pictures and copies. The drawing methods
 * get the image through image(), which first grows it to the inner area, and then report the
 * touched area to imageChanged(), which schedules the repaint. When the screen's pixel ratio
 * changes, the image is rebuilt and resized() is emitted.
 */
#include "platform/PictureBox.h"

#include "platform/Screen.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {
// The same pixels without the pixel ratio: a painter on it works in device pixels.
QImage deviceView(QImage& image)
{
    // The view borrows the image's buffer, so the image must outlive it and must not be replaced
    // meanwhile. bits() first detaches the image from other copies, which therefore do not see the
    // drawing.
    QImage view(image.bits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    view.setColorTable(image.colorTable());
    return view;
}

QImage deviceSource(const QImage& image)
{
    if (image.devicePixelRatio() == 1.0)
        return image;
    QImage view(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    view.setColorTable(image.colorTable());
    return view;
}

// Copies the device pixels of area in src to the device point to in dest, both clipped.
bool copyDevice(QImage& dest, QPoint to, const QImage& src, const QRect& area)
{
    const QRect source = area.intersected(src.rect());
    // What clipping cuts from the source's left or top moves the target by as much. An area of 5
    // by 4 at (-2, 0) copied to (10, 10) becomes 3 by 4 at (12, 10).
    const QRect target = QRect(to + source.topLeft() - area.topLeft(), source.size()).intersected(dest.rect());
    if (target.isEmpty())
        return false;
    QImage view = deviceView(dest);
    QPainter p(&view);
    // Replaces the target pixels instead of blending by alpha.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target.topLeft(), deviceSource(src), target.translated(area.topLeft() - to));
    return true;
}

// The bits add up: left and middle held together give 5.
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
    ratio_ = devicePixelRatioF();
    ensureImageCovers(std::max(1, innerWidth()), std::max(1, innerHeight()));
}

// Maps the edge between logical pixels, not a pixel, to a device edge; halves round down. At ratio
// 1.5 the edges 0, 1, 2, 3 become 0, 1, 3, 4, so pixels are 1, 2 and 1 wide. Neighbours share the
// same rounded edge and so leave neither gap nor overlap.
int deviceEdge(int logical, double ratio)
{
    if (ratio == 1.0)
        return logical;
    return static_cast<int>(std::ceil(logical * ratio - 0.5));
}

QImage scaledNearest(const QImage& picture, double ratio)
{
    if (ratio == 1.0 || picture.isNull())
        return picture;
    // The loops read and write rows as QRgb, which needs a 32-bit format.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage scaled(deviceEdge(source.width(), ratio), deviceEdge(source.height(), ratio), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const int top = deviceEdge(y, ratio);
        const int bottom = deviceEdge(y + 1, ratio);
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int row = top; row < bottom; ++row) {
            auto* out = reinterpret_cast<QRgb*>(scaled.scanLine(row));
            for (int x = 0; x < source.width(); ++x)
                std::fill(out + deviceEdge(x, ratio), out + deviceEdge(x + 1, ratio), in[x]);
        }
    }
    return scaled.convertToFormat(picture.format() == QImage::Format_RGB32 ? QImage::Format_RGB32
                                                                           : QImage::Format_ARGB32);
}

int PictureBox::toDevice(int logical) const { return deviceEdge(logical, ratio_); }

QRect PictureBox::toDevice(const QRect& logical) const
{
    // QRect's right and bottom are inclusive, so the far edge is mapped one further on and then
    // stepped back. At ratio 1.5 the single column 1 covers device columns 1 to 2.
    return QRect(QPoint(toDevice(logical.left()), toDevice(logical.top())),
                 QPoint(toDevice(logical.right() + 1) - 1, toDevice(logical.bottom() + 1) - 1));
}

void PictureBox::fillDevice(const QRect& area, const QColor& color)
{
    QImage view = deviceView(image());
    QPainter p(&view);
    p.fillRect(area, color);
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
    // A new background wipes the drawing, a picture drawn into it included.
    clear();
}

void PictureBox::setPicture(const QImage& picture)
{
    picture_ = picture;
    if (autoSize_) {
        // The box becomes the picture; its earlier, larger drawing goes with the old size.
        image_ = QImage();
        // The difference between outer and inner size is added back, so the inner area, not the
        // frame, gets the picture's size.
        resize(picture.width() + width() - innerWidth(), picture.height() + height() - innerHeight());
    }
    ensureImageCovers(picture.width(), picture.height());
    QImage view = deviceView(image());
    QPainter p(&view);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, scaledNearest(picture, ratio_));
    p.end();
    imageChanged(picture.rect());
}

QImage& PictureBox::image()
{
    // A resize may have left the image too small, so it grows before anyone draws. Growing
    // replaces the pixel buffer: finish painters and views on the image before anything that may
    // enlarge it.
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
    fillDevice(toDevice(r), color);
    imageChanged(r);
}

void PictureBox::drawRectOutline(int x1, int y1, int x2, int y2, const QColor& color)
{
    const QRect r = normalised(x1, y1, x2, y2);
    // The four sides are strips one logical pixel thick, so at a fractional ratio they may differ
    // by a device pixel, just as filled pixels do.
    fillDevice(toDevice(QRect(r.left(), r.top(), r.width(), 1)), color);
    fillDevice(toDevice(QRect(r.left(), r.bottom(), r.width(), 1)), color);
    fillDevice(toDevice(QRect(r.left(), r.top(), 1, r.height())), color);
    fillDevice(toDevice(QRect(r.right(), r.top(), 1, r.height())), color);
    imageChanged(r);
}

void PictureBox::drawLine(int x1, int y1, int x2, int y2, const QColor& color)
{
    if (x1 == x2 || y1 == y2) {
        // Straight lines as fills: exact pixels, both ends included.
        fillDevice(toDevice(normalised(x1, y1, x2, y2)), color);
    } else {
        // The image carries its pixel ratio, so this painter takes logical coordinates. A pen of
        // width 0 stays one device pixel thick at any ratio.
        QPainter p(&image());
        p.setPen(QPen(color, 0));
        p.drawLine(x1, y1, x2, y2);
    }
    imageChanged(normalised(x1, y1, x2, y2));
}

void PictureBox::drawDottedRect(int x1, int y1, int x2, int y2, const QColor& color)
{
    const QRect r = normalised(x1, y1, x2, y2);
    const QRect outer = toDevice(r);
    const QRect inner = toDevice(r.adjusted(1, 1, -1, -1));
    QImage& target = image();
    const QRect clip = outer.intersected(target.rect());
    const QRgb rgb = color.rgb();
    for (int y = clip.top(); y <= clip.bottom(); ++y) {
        const bool edgeRow = y < inner.top() || y > inner.bottom();
        // Dots follow the parity of the image's own coordinates, not the rectangle's, so touching
        // rectangles continue one pattern. At ratio 1, a box from (0, 0) to (3, 2) gets dots at x
        // = 0 and 2 in its top row and at y = 1 on its right side.
        for (int x = clip.left(); x <= clip.right(); ++x)
            if ((x + y) % 2 == 0 && (edgeRow || x < inner.left() || x > inner.right()))
                target.setPixel(x, y, rgb);
    }
    imageChanged(r);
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
    // Line breaks plus one: an empty text is still one line high.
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
        // The painter wants the baseline, while y names the top of the text, hence the ascent.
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
    // The area comes in the image's logical pixels and is shifted past the frame. The extra pixel
    // on each side covers what rounding or smoothing puts just over the edge.
    update(area.translated(contentsRect().topLeft()).adjusted(-1, -1, 1, 1));
}

// The image only grows, each axis on its own, so a drawing survives the box being made smaller and
// larger again. At ratio 1 an image of 200 by 100 asked to cover 150 by 120 becomes 200 by 120.
// New space gets the background colour.
void PictureBox::ensureImageCovers(int width, int height)
{
    const int w = std::max(static_cast<int>(std::ceil(width * ratio_)), image_.width());
    const int h = std::max(static_cast<int>(std::ceil(height * ratio_)), image_.height());
    if (!image_.isNull() && w == image_.width() && h == image_.height())
        return;
    QImage grown(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    // Text drawn into the image must measure as it does on the widget.
    grown.setDotsPerMeterX(static_cast<int>(platform::roundHalfEven(logicalDpiX() / 0.0254)));
    grown.setDotsPerMeterY(static_cast<int>(platform::roundHalfEven(logicalDpiY() / 0.0254)));
    grown.fill(backColor_);
    if (!image_.isNull()) {
        QPainter p(&grown);
        p.drawImage(0, 0, deviceSource(image_));
    }
    // Set only after the copy: until then the painter works in device pixels and the old drawing
    // goes across one to one.
    grown.setDevicePixelRatio(ratio_);
    image_ = grown;
}

// On a screen of another pixel ratio the drawing is redrawn from the old one (a picture set from
// outside is drawn again sharp) and the owner hears resized(), as its cue to paint afresh.
void PictureBox::followPixelRatio()
{
    const double ratio = devicePixelRatioF();
    if (ratio == ratio_)
        return;
    const QImage old = image_;
    const QSizeF logical = old.deviceIndependentSize();
    // The new ratio must be in place before ensureImageCovers(), which sizes by it, and the old
    // image must be dropped, or its size would act as a lower limit.
    ratio_ = ratio;
    image_ = QImage();
    ensureImageCovers(static_cast<int>(std::ceil(logical.width())), static_cast<int>(std::ceil(logical.height())));
    QPainter p(&image_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(QPointF(0, 0), logical), old);
    p.end();
    if (!picture_.isNull()) {
        // setPicture() assigns to picture_, so it is given a separate copy rather than a reference
        // to the member itself. It draws over the smoothed version made above.
        const QImage picture = picture_;
        setPicture(picture);
    }
    update();
    emit resized();
}

bool PictureBox::event(QEvent* event)
{
    const bool handled = QFrame::event(event);
    bool ratioEvent = event->type() == QEvent::ScreenChangeInternal;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    ratioEvent = ratioEvent || event->type() == QEvent::DevicePixelRatioChange;
#endif
    // Both events may arrive for one move; followPixelRatio() returns at once when the ratio has
    // not changed.
    if (ratioEvent)
        followPixelRatio();
    return handled;
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRect inner = contentsRect();
    p.fillRect(inner, backColor_);
    // The device pixels of the inner area, drawn one to one on the screen's.
    const QRect device(0, 0, static_cast<int>(std::ceil(inner.width() * ratio_)),
                       static_cast<int>(std::ceil(inner.height() * ratio_)));
    p.drawImage(inner.topLeft(), image_, device.intersected(image_.rect()));
    // The painter must end before QFrame::paintEvent() opens its own on the same widget.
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
    // Measured from the inner area's corner, as drawing coordinates are, so a point on the frame
    // can be negative.
    const QPointF pos = event->position() - contentsRect().topLeft();
    emit mouseDown(buttonMask(event->button()), shiftMask(event->modifiers()), static_cast<float>(pos.x()),
                   static_cast<float>(pos.y()));
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position() - contentsRect().topLeft();
    // A move reports all the buttons held, whereas press and release name the one that changed.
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
    // Positions and sizes are device pixels here, whatever ratio the images carry; the PictureBox
    // form takes logical ones.
    return copyDevice(dest, QPoint(x, y), src, QRect(xSrc, ySrc, width, height));
}

bool BitBlt(PictureBox& dest, int x, int y, int width, int height, const PictureBox& src, int xSrc, int ySrc)
{
    const QRect block(xSrc, ySrc, width, height);
    bool copied = false;
    if (src.pixelRatio() == dest.pixelRatio()) {
        copied = copyDevice(dest.image(), QPoint(dest.toDevice(x), dest.toDevice(y)), src.image(), src.toDevice(block));
    } else {
        // Only while one of the two has yet to follow a new screen: scaled, until the next paint.
        const QRect target = QRect(x, y, width, height).intersected(QRect(0, 0, dest.innerWidth(), dest.innerHeight()));
        // Counts as copied only if the block meets both the target's inner area and the source
        // image.
        copied = !target.isEmpty() && !src.toDevice(block).intersected(src.image().rect()).isEmpty();
        if (copied) {
            QPainter p(&dest.image());
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRectF(QPointF(x, y), QSizeF(width, height)), src.image(), QRectF(src.toDevice(block)));
        }
    }
    if (copied)
        dest.imageChanged(QRect(x, y, width, height));
    return copied;
}

}  // namespace platform
