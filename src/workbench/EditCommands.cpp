#include "workbench/EditCommands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextBoundaryFinder>

void sendKeystrokeToFocus(int key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

void deleteAtCursor(QLineEdit* box)
{
    if (!box)
        return;
    if (box->selectionLength() > 0) {
        box->insert(QString());
        return;
    }
    const QString text = box->text();
    const qsizetype s = box->cursorPosition();
    if (s >= text.size())
        return;
    // One character as the user sees it: an emoji, a flag or a letter with its accents, never
    // half of one (a lone surrogate would be stored as "?").
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(s);
    qsizetype end = graphemes.toNextBoundary();
    if (end <= s)
        end = s + 1;
    // Through the selection, so that Ctrl+Z brings the character back (setText() would wipe the undo history).
    box->setSelection(static_cast<int>(s), static_cast<int>(end - s));
    box->insert(QString());
}
