/*
 * Replaces Qt's accessibility interfaces for registered controls and adds whether scrolling has
 * hidden them. attachRowAccessibility() enters a control and its clipping widget in the shared
 * table rows(); from then on rowFactory() answers Qt's queries for it with a RowButton or
 * RowLineEdit. These read the live widget at each call and get the offscreen state from
 * scrolledOut(). PanelWatch runs the same test when the parent panel moves and sends an event
 * where the result differs from the flag kept in the table. An entry leaves the table when its
 * control is destroyed.
 */
#include "workbench/RowAccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

// clip turns null when the clipping widget is destroyed, and scrolledOut() then answers false.
// offscreen is the last known result, against which PanelWatch decides whether anything changed.
struct Row {
    QPointer<QWidget> clip;
    bool offscreen = false;
};

QHash<const QObject*, Row>& rows()
{
    static QHash<const QObject*, Row> map;
    return map;
}

QRect visibleFrame(const QWidget& clip)
{
    // A frame's border takes up the edge of its rectangle, so a control lying only under the
    // border counts as hidden.
    if (const auto* frame = qobject_cast<const QFrame*>(&clip))
        return frame->contentsRect();
    return clip.rect();
}

bool scrolledOut(const QWidget* control)
{
    const auto it = rows().constFind(control);
    if (it == rows().cend() || !it->clip)
        return false;
    // One shared pixel is enough to be in view. With a visible area that starts at 0, a control 19
    // pixels high at y = -19 covers -19 to -1 and is out; at -18 its last pixel row lies on 0 and
    // it is in. mapTo() needs clip to be an ancestor of the control.
    const QRect r(control->mapTo(it->clip.data(), QPoint(0, 0)), control->size());
    return !r.intersects(visibleFrame(*it->clip));
}

// Qt's own interfaces for these controls know nothing of the clipping, so ours add it.
class RowControl : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (scrolledOut(widget()))
            s.offscreen = true;
        return s;
    }
};

class RowButton : public RowControl {
public:
    RowButton(QAbstractButton* b, QAccessible::Role role) : RowControl(b, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = RowControl::state();
        const QAbstractButton* b = button();
        if (b->isCheckable())
            s.checkable = true;
        if (b->isChecked())
            s.checked = true;
        if (const auto* box = qobject_cast<const QCheckBox*>(b); box && box->checkState() == Qt::PartiallyChecked)
            s.checkStateMixed = true;
        if (b->isDown())
            s.pressed = true;
        if (const auto* push = qobject_cast<const QPushButton*>(b); push && push->isDefault())
            s.defaultButton = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A checkable button offers toggling, any other pressing, and a disabled one neither; the
        // base class's own actions follow in each case.
        if (widget()->isEnabled())
            names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (!widget()->isEnabled())
            return;
        if (name == toggleAction() && button()->isCheckable()) {
            // Clicks at once, unlike a press, so directly connected handlers finish before the
            // assistive technology's call returns.
            button()->click();
        } else if (name == pressAction()) {
            // Queued, as a click arrives: the command may open a modal dialog, and the assistive
            // technology's call must not wait for it.
            QMetaObject::invokeMethod(button(), &QAbstractButton::click, Qt::QueuedConnection);
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

class RowLineEdit : public RowControl, public QAccessibleTextInterface, public QAccessibleEditableTextInterface {
public:
    explicit RowLineEdit(QLineEdit* edit) : RowControl(edit, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(t);
    }
    void setText(QAccessible::Text t, const QString& value) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, value);
            return;
        }
        // QLineEdit::setText() changes a read-only field too, so the refusal has to be made here.
        if (!edit()->isReadOnly())
            edit()->setText(value);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = RowControl::state();
        if (edit()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        if (edit()->echoMode() != QLineEdit::Normal)
            s.passwordEdit = true;
        s.selectableText = true;
        if (edit()->hasSelectedText())
            s.selected = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // A line edit has at most one selection, at index 0. The offsets were set to 0 beforehand,
        // so another index or no selection reads as the empty range 0 to 0.
        if (selectionIndex != 0 || !edit()->hasSelectedText())
            return;
        *startOffset = edit()->selectionStart();
        *endOffset = edit()->selectionEnd();
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        // The interface gives an end offset where QLineEdit wants a length: 2 and 5 select three
        // characters. Reversed offsets make the length negative, which selects backwards.
        if (selectionIndex == 0)
            edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return edit()->cursorPosition(); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset)
            return {};
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    // Measured from the caret, whose place already allows for the field's horizontal scrolling.
    QRect characterRect(int offset) const override
    {
        const QString s = shown();
        // offset may equal the length: that is the place behind the last character, which gets a
        // width of 1 below.
        if (offset < 0 || offset > s.size())
            return {};
        const QFontMetrics fm(edit()->font());
        // The using-declaration in Caret makes the protected function nameable, but the pointer
        // still has the type of a QLineEdit member, so it applies to the real field without a
        // cast.
        const QRect caret = (edit()->*(&Caret::cursorRect))();
        const int caretX = caret.center().x();
        // Steps away from the caret by the difference of two text widths. With the caret at
        // position 2 and x = 50, and letters 7 wide, offset 0 gives 50 + 0 - 14 = 36 and offset 3
        // gives 50 + 21 - 14 = 57.
        const int x
            = caretX + fm.horizontalAdvance(s.left(offset)) - fm.horizontalAdvance(s.left(edit()->cursorPosition()));
        const int w = offset < s.size() ? fm.horizontalAdvance(s.at(offset)) : 1;
        const QRect local(x, caret.center().y() - fm.height() / 2, w, fm.height());
        return {edit()->mapToGlobal(local.topLeft()), local.size()};
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = edit()->mapFromGlobal(point);
        // cursorPositionAt() finds a position for points beyond the text as well, so a point
        // outside the field must be turned away first.
        if (!edit()->rect().contains(local))
            return -1;
        return edit()->cursorPositionAt(local);
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Moves the real caret, because the field scrolls to follow it. The start comes last so
        // that the caret ends there; a selection is lost on the way.
        edit()->setCursorPosition(endIndex);
        edit()->setCursorPosition(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString& added) override { replaceText(offset, offset, added); }
    void replaceText(int startOffset, int endOffset, const QString& added) override
    {
        const QString old = edit()->text();
        // deleteText() and insertText() come through here too, so this one test covers all three:
        // a bad range or a read-only field leaves the text and caret as they were.
        if (edit()->isReadOnly() || startOffset < 0 || endOffset < startOffset || endOffset > old.size())
            return;
        edit()->setText(QString(old).replace(startOffset, endOffset - startOffset, added));
        const auto after = static_cast<int>(startOffset + added.size());
        // A validator may drop characters, leaving the text shorter than counted. Putting "a\nb"
        // into an empty PathField makes after 3, but only 2 characters remain, so the caret goes
        // to 2.
        edit()->setCursorPosition(std::min(after, static_cast<int>(edit()->text().size())));
    }

private:
    // Reaches cursorRect(), protected in QLineEdit, for the measurements above; never instantiated.
    struct Caret : QLineEdit {
        using QLineEdit::cursorRect;
    };
    QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }
    // In any echo mode but Normal this is what the field displays, such as mask characters, so a
    // password is not read out.
    QString shown() const { return edit()->echoMode() == QLineEdit::Normal ? edit()->text() : edit()->displayText(); }
};

QAccessibleInterface* rowFactory(const QString&, QObject* object)
{
    // The table decides, not the class name: check boxes, buttons and line edits that were not
    // attached get null here and keep the interface Qt would give them.
    if (!object || !object->isWidgetType() || !rows().contains(object))
        return nullptr;
    if (auto* box = qobject_cast<QCheckBox*>(object))
        return new RowButton(box, QAccessible::CheckBox);
    if (auto* push = qobject_cast<QPushButton*>(object))
        return new RowButton(push, QAccessible::Button);
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        return new RowLineEdit(edit);
    return nullptr;
}

// Tells assistive technology which controls the panel's move took out of view or brought back.
class PanelWatch : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The filter sits on the panel because moving a parent sends no move event to its
        // children, whose positions within it stay the same.
        if (e->type() == QEvent::Move && QAccessible::isActive())
            for (auto it = rows().begin(); it != rows().end(); ++it) {
                auto* control = static_cast<QWidget*>(const_cast<QObject*>(it.key()));
                // The table holds the controls of every panel, but only those lying directly on
                // the moved one are concerned.
                if (control->parent() != watched)
                    continue;
                const bool out = scrolledOut(control);
                if (out == it->offscreen)
                    continue;
                it->offscreen = out;
                QAccessible::State changed;
                // The event names the flags that changed, not their new values, so this is set for
                // a control coming back into view as well. The new value is read from state().
                changed.offscreen = true;
                QAccessibleStateChangeEvent event(control, changed);
                QAccessible::updateAccessibility(&event);
            }
        return QObject::eventFilter(watched, e);
    }
};

}  // namespace

void attachRowAccessibility(QWidget* control, QWidget* clip)
{
    static const bool installed = [] {
        QAccessible::installFactory(rowFactory);
        return true;
    }();
    (void)installed;
    rows().insert(control, Row {clip, false});
    // scrolledOut() looks the control up in the table, so the entry has to be inserted first;
    // otherwise the answer would be false wherever the control lies.
    rows()[control].offscreen = scrolledOut(control);
    // PanelWatch dereferences the keys, and a later object may get the same address, so the entry
    // must not outlive the control.
    QObject::connect(control, &QObject::destroyed, [control] { rows().remove(control); });
    static const char* const watchedKey = "rowAccessibilityWatched";
    // The property marks a panel that already has its filter, so its controls share one instead of
    // each adding a scan of the table. The panel owns the filter.
    if (QWidget* panel = control->parentWidget(); panel && !panel->property(watchedKey).toBool()) {
        panel->setProperty(watchedKey, true);
        panel->installEventFilter(new PanelWatch(panel));
    }
    // An interface made before the tie describes a plain control; the next query makes ours.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(control);
    // The factory and the table entry are in place by now, so a control that had no interface
    // before the query has just been given ours, which stays.
    if (existing && !dynamic_cast<RowControl*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}
