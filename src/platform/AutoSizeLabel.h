#pragma once
#include <QLabel>
#include <QString>

namespace platform {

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
