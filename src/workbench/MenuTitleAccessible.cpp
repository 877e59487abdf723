/*
 * Gives an action shown in a menu bar or menu an accessibility object of its own.
 * installMenuAccessibility() registers menuEntryFactory() with Qt; when Qt asks it about a
 * QAction, the factory looks up the widget that shows the action and returns a MenuEntry tied to
 * both. The entry keeps no copy of caption, state or geometry but reads them from the action and
 * its owner at each call. Once either of the two is destroyed the entry is invalid, and its text,
 * rectangle and action list come back empty.
 */
#include "workbench/MenuTitleAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWindow>

namespace {

// Each ampersand is skipped and the character after it copied as it is, so "&File" gives "File"
// and the pair in "Save && Exit" comes out as a single "&". An ampersand at the very end marks
// nothing and stays.
QString withoutMnemonic(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text.at(i);
    }
    return out;
}

// The menu bar or menu that shows the action; an action in neither is left to Qt.
QWidget* menuOwnerOf(const QAction* action)
{
    // An action can sit on several widgets at once. The first menu bar or menu in the list wins; a
    // tool bar or window holding the same action is passed over.
    for (QObject* o : action->associatedObjects())
        if (qobject_cast<QMenuBar*>(o) || qobject_cast<QMenu*>(o))
            return static_cast<QWidget*>(o);
    return nullptr;
}

// An entry of the menu bar or of a menu, described as Qt describes its own, with two changes:
// the name drops the padding blanks of a caption ("Help  "), and a press runs the entry's
// command after the assistive technology's call has returned, so a modal dialog it opens does
// not hold the reply.
class MenuEntry : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuEntry(QAction* action, QWidget* owner) : action_(action), owner_(owner) {}

    // Both are guarded pointers that turn null when their object dies, which can happen while
    // assistive technology still holds this interface. Members that need both test this before
    // using them.
    bool isValid() const override { return action_ && owner_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_.data()); }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && menu() ? QAccessible::queryAccessibleInterface(menu()) : nullptr;
    }
    int childCount() const override { return menu() ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && menu() && child->object() == menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return withoutMnemonic(action_->text()).trimmed();
        if (t == QAccessible::Accelerator) {
            // A shortcut wins over the mnemonic. Without one, "&File" answers Alt+F where the
            // platform has mnemonics, and a caption with no marked letter gives an empty text.
            if (!action_->shortcut().isEmpty())
                return action_->shortcut().toString(QKeySequence::NativeText);
            return QKeySequence::mnemonic(action_->text()).toString(QKeySequence::NativeText);
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect r;
        if (const auto* bar = qobject_cast<const QMenuBar*>(owner_.data()))
            r = bar->actionGeometry(action_);
        else if (const auto* list = qobject_cast<const QMenu*>(owner_.data()))
            r = list->actionGeometry(action_);
        // actionGeometry() answers in the owner's own coordinates, but assistive technology
        // expects screen coordinates.
        return {owner_->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::Role role() const override
    {
        return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        if (!owner_->isVisible() || !action_->isVisible())
            s.invisible = true;
        if (action_->isSeparator() || !action_->isEnabled())
            s.disabled = true;
        if (activeAction() == action_)
            s.focused = true;
        if (action_->isCheckable())
            s.checkable = true;
        if (action_->isChecked())
            s.checked = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid() || action_->isSeparator())
            return {};
        // An entry with a submenu offers opening it, any other entry offers pressing. doAction()
        // makes the same split, so a press asked of an entry with a submenu does nothing.
        return {menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (!isValid() || !action_->isEnabled())
            return;
        if (name == showMenuAction() && menu()) {
            // Works as a toggle: a submenu that is open gets hidden, and one that is closed is
            // reached by making this entry the active one of its owner.
            if (menu()->isVisible())
                menu()->hide();
            else if (auto* bar = qobject_cast<QMenuBar*>(owner_.data()))
                bar->setActiveAction(action_);
            else if (auto* list = qobject_cast<QMenu*>(owner_.data()))
                list->setActiveAction(action_);
        } else if (name == pressAction() && !menu()) {
            // The action may be deleted before the queued call runs or while the menus close, so
            // the lambda holds a guarded pointer and tests it, and the enabled state, right before
            // triggering.
            QPointer<QAction> action = action_;
            QMetaObject::invokeMethod(
                action_.data(),
                [action] {
                    // As a click on the entry does: the open menus close before the command runs.
                    while (QWidget* popup = QApplication::activePopupWidget()) {
                        popup->close();
                        // Closing the top popup makes the one beneath it active, so nested menus
                        // go one by one. A popup that refuses to close stays active, and without
                        // this break the loop would not end.
                        if (QApplication::activePopupWidget() == popup)
                            break;
                    }
                    if (action && action->isEnabled())
                        action->trigger();
                },
                Qt::QueuedConnection);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QMenu* menu() const { return action_ ? action_->menu() : nullptr; }
    QAction* activeAction() const
    {
        if (const auto* bar = qobject_cast<const QMenuBar*>(owner_.data()))
            return bar->activeAction();
        if (const auto* list = qobject_cast<const QMenu*>(owner_.data()))
            return list->activeAction();
        return nullptr;
    }

    QPointer<QAction> action_;
    QPointer<QWidget> owner_;
};

QAccessibleInterface* menuEntryFactory(const QString& className, QObject* object)
{
    // Qt offers the name of the object's class and then those of its base classes, so a subclass
    // of QAction gets here too. The match is what makes the cast below valid; null leaves the
    // object to other factories.
    if (className != QLatin1String("QAction"))
        return nullptr;
    auto* action = static_cast<QAction*>(object);
    QWidget* owner = menuOwnerOf(action);
    return owner ? new MenuEntry(action, owner) : nullptr;
}

}  // namespace

void installMenuAccessibility()
{
    // The initialiser of a static local runs once, so a repeated call does not register the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(menuEntryFactory);
        return true;
    }();
    (void)installed;
}
