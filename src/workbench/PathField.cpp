#include "workbench/PathField.h"

#include <QKeyEvent>

bool PathField::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        const bool menuKey = (k->key() == Qt::Key_Delete && mods == Qt::NoModifier)
            || (k->key() == Qt::Key_Insert && (mods == Qt::ControlModifier || mods == Qt::ShiftModifier));
        if (menuKey) {
            e->ignore();
            return false;
        }
    }
    return QLineEdit::event(e);
}

void PathField::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    emit lostFocus();
}
