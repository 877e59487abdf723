#pragma once
#include <QColor>
#include <QPoint>
#include <QWidget>

namespace platform {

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
    QColor color_ {Qt::black};
};

}  // namespace platform
