/*
 * Keeps the text of a line edit storable and hands some editing keys on to the menus. PathField's
 * constructor calls holdStorableText(), which installs a validator that repairs text instead of
 * refusing it. The helper works on a plain QLineEdit as well.
 */
#include "workbench/PathField.h"

#include <QKeyEvent>
#include <QValidator>

#include <limits>

namespace {

// Drops what the store cannot hold; the caret stays behind the same characters.
class StorableText : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override
    {
        qsizetype kept = 0;
        const qsizetype n = input.size();
        int newPos = pos;
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = input.at(i);
            bool drop = c == QChar(0) || c == QLatin1Char('\n') || c == QLatin1Char('\r');
            if (c.isHighSurrogate())
                drop = i + 1 >= n || !input.at(i + 1).isLowSurrogate();
            else if (c.isLowSurrogate())
                drop = i == 0 || !input.at(i - 1).isHighSurrogate();
            if (drop) {
                if (i < pos)
                    --newPos;
                continue;
            }
            // Each character moves to its own index or a lower one, so the neighbours read above
            // are still the original ones. "a\nb" with the caret at 3 becomes "ab" with the caret
            // at 2.
            input[kept++] = c;
        }
        input.truncate(kept);
        pos = newPos;
        return Acceptable;
    }
};

}  // namespace

void holdStorableText(QLineEdit* field)
{
    // StorableText has no meta-object of its own, so qobject_cast could not tell it apart. The
    // test keeps a second call from adding another validator.
    if (!dynamic_cast<const StorableText*>(field->validator()))
        field->setValidator(new StorableText(field));
    // The default of 32,767 would cut a longer stored path.
    field->setMaxLength(std::numeric_limits<int>::max());
}

void replaceTextUndoably(QLineEdit* field, const QString& text)
{
    if (field->text() == text)
        return;
    // insert() writes over the selection; without one the text would land at the caret.
    field->selectAll();
    field->insert(text);
}

PathField::PathField(QWidget* parent) : QLineEdit(parent) { holdStorableText(this); }

bool PathField::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        const auto* k = static_cast<QKeyEvent*>(e);
        // Keys on the numeric pad carry this extra modifier and must match too.
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        const bool menuKey = (k->key() == Qt::Key_Delete && mods == Qt::NoModifier)
            || (k->key() == Qt::Key_Insert && (mods == Qt::ControlModifier || mods == Qt::ShiftModifier));
        if (menuKey) {
            // Ignoring the override lets Qt look for a matching shortcut; accepting it would
            // deliver the key to the field.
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
