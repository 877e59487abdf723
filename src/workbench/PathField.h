#pragma once
#include <QLineEdit>

// A path text box. It reports losing the focus, and leaves the keys that the Edit menu owns
// (Del, Ctrl+Ins, Shift+Ins) to the menu's shortcuts instead of handling them itself.
class PathField : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void lostFocus();

protected:
    bool event(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
