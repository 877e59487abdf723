#pragma once
#include <QColor>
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
    QColor color_ {Qt::black};
    int width_ = 1;
};

}  // namespace platform
