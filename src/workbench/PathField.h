#pragma once
#include <QLineEdit>

// Makes a line edit hold only what the settings store can keep and read back, at any length:
// a NUL, a line break or half of a surrogate pair is dropped as it arrives (typed, pasted or
// set by the program), so the field shows what will be stored.
void holdStorableText(QLineEdit* field);

// Replaces the field's whole text as one edit that Ctrl+Z in the field takes back, where
// setText() would also wipe the field's undo history. The same text leaves the field alone.
void replaceTextUndoably(QLineEdit* field, const QString& text);

// A path text box. It keeps storable text (above), reports losing the focus, and leaves the
// keys that the Edit menu owns (Del, Ctrl+Ins, Shift+Ins) to the menu's shortcuts instead of
// handling them itself.
class PathField : public QLineEdit {
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);

signals:
    void lostFocus();

protected:
    bool event(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
