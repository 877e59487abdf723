#pragma once
#include <QColor>
#include <QFrame>
#include <QImage>
#include <QString>

#include <cstdint>

namespace platform {

// A picture box with persistent drawing: every drawing call goes into an image the widget owns,
// and paint events only copy that image to the screen, so a drawing stays until drawn over.
// Coordinates are pixels of the inner area; rectangles and lines include both end points.
// The image holds device pixels (logical size x device pixel ratio), so pictures and edges stay
// sharp on a scaled screen: every logical pixel edge falls on a whole device pixel (toDevice).
//
// Mouse events come out as signals with the classic masks (buttons 1 left, 2 right, 4 middle;
// shift 1, ctrl 2, alt 4). A double click's second press is reported as dblClick() only, not
// as another mouseDown(), as a classic picture box does.
class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // 0 none, 1 a sunken two-pixel border; the inner area shrinks by the border.
    void setBorderStyle(int style);
    int borderStyle() const { return borderStyle_; }

    // Setting the background erases the drawing, as a classic picture box does.
    void setBackColor(const QColor& color);
    QColor backColor() const { return backColor_; }
    // The drawing colour of text.
    void setForeColor(const QColor& color) { foreColor_ = color; }
    QColor foreColor() const { return foreColor_; }

    // With AutoSize on, loading a picture sizes the box to it.
    void setAutoSize(bool on) { autoSize_ = on; }
    bool autoSize() const { return autoSize_; }
    // Draws the picture at (0, 0) of the persistent image, each of its pixels on one logical
    // pixel (a scaled screen gets it scaled once, nearest neighbour, never stretched again).
    void setPicture(const QImage& picture);

    int innerWidth() const { return contentsRect().width(); }
    int innerHeight() const { return contentsRect().height(); }
    // The outer height includes the border; a visible box reports resized() before this returns.
    void setOuterHeight(int height);

    void clear();
    void fillRect(int x1, int y1, int x2, int y2, const QColor& color);
    void drawRectOutline(int x1, int y1, int x2, int y2, const QColor& color);
    void drawLine(int x1, int y1, int x2, int y2, const QColor& color);
    // A dotted frame one logical pixel wide, its dots alternating device pixels, as the classic
    // focus rectangle.
    void drawDottedRect(int x1, int y1, int x2, int y2, const QColor& color);
    double textWidth(const QString& text) const;
    double textHeight(const QString& text) const;
    // Top-left corner at (x, y), in the drawing colour, transparent background.
    void drawText(double x, double y, const QString& text);

    // The persistent image, in device pixels; it may be larger than the inner area, and the
    // writable access makes it cover the inner area even while a hidden box still waits for its
    // resize event.
    const QImage& image() const { return image_; }
    QImage& image();
    // The colour of the logical pixel (x, y): the first device pixel it covers.
    QColor pixel(int x, int y) const { return image_.pixelColor(toDevice(x), toDevice(y)); }

    // The device pixel ratio the image is drawn at, and where a logical pixel edge falls on it.
    double pixelRatio() const { return ratio_; }
    int toDevice(int logical) const;
    QRect toDevice(const QRect& logical) const;

    // How many drawing operations reached the image since construction.
    std::uint64_t drawCount() const { return drawCount_; }
    // Marks an outside change of image() (such as a BitBlt into it) for repaint and counting.
    void imageChanged(const QRect& area);

signals:
    void mouseDown(int Button, int Shift, float X, float Y);
    void mouseMove(int Button, int Shift, float X, float Y);
    void mouseUp(int Button, int Shift, float X, float Y);
    void dblClick();
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void ensureImageCovers(int width, int height);
    void followPixelRatio();
    QRect normalised(int x1, int y1, int x2, int y2) const;
    // Fills a rectangle given in device pixels.
    void fillDevice(const QRect& area, const QColor& color);

    QImage image_;
    QImage picture_;  // the last picture set, kept to draw it again at another pixel ratio
    double ratio_ = 1;
    QColor backColor_;
    QColor foreColor_ {Qt::black};
    int borderStyle_ = 0;
    bool autoSize_ = false;
    std::uint64_t drawCount_ = 0;
};

// Copies a width x height block from the source picture at (xSrc, ySrc) into the destination
// at (x, y), pixel for pixel (SRCCOPY). Parts outside either image are left out. Returns false
// when nothing could be copied. Between picture boxes the block is given in logical pixels and
// copied device pixel for device pixel; between images everything is in the images' pixels.
bool BitBlt(PictureBox& dest, int x, int y, int width, int height, const PictureBox& src, int xSrc, int ySrc);
bool BitBlt(QImage& dest, int x, int y, int width, int height, const QImage& src, int xSrc, int ySrc);

// Where the logical pixel edge falls at the ratio: the first device pixel whose centre lies at or
// right of it. Fills, copies and scaled pictures all meet on these edges.
int deviceEdge(int logical, double ratio);

// The picture at ratio times its size, each device pixel taking the source pixel under its
// centre: no blur, and every source pixel becomes a block of whole device pixels.
QImage scaledNearest(const QImage& picture, double ratio);

}  // namespace platform
