#pragma once
#include <QColor>
#include <QLabel>
#include <QWidget>

namespace platform {

// A rectangle outline drawn inside its bounds, as a classic shape control: no fill, no focus,
// transparent to the pointer. Its border width is in pixels.
class RectangleShape : public QWidget {
public:
    explicit RectangleShape(QWidget* parent = nullptr);
    void setBorderColor(const QColor& color);
    void setBorderWidth(int pixels);
    QColor borderColor() const { return color_; }
    int borderWidth() const { return width_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_{Qt::black};
    int width_ = 1;
};

// A horizontal or vertical line from one point to another in the parent's pixels, as a classic
// line control; the widget covers the line's thickness and nothing else.
class LineShape : public QWidget {
public:
    explicit LineShape(QWidget* parent = nullptr);
    void setLine(QPoint from, QPoint to, int pixels);
    void setLineColor(const QColor& color);
    QPoint from() const { return from_; }
    QPoint to() const { return to_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint from_;
    QPoint to_;
    int width_ = 1;
    QColor color_{Qt::black};
};

// A label that sizes itself to its text whenever the caption or the font changes, keeping its
// left and top edges.
class AutoSizeLabel : public QLabel {
public:
    explicit AutoSizeLabel(QWidget* parent = nullptr);
    void setCaption(const QString& caption);

protected:
    void changeEvent(QEvent* event) override;
};

}  // namespace platform
