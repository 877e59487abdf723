#include "workbench/MenuTitleAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWindow>

namespace {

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

bool padded(const QString& text)
{
    return !text.isEmpty() && (text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')));
}

QMenuBar* menuBarOf(const QAction* action)
{
    for (QObject* o : action->associatedObjects())
        if (auto* bar = qobject_cast<QMenuBar*>(o))
            return bar;
    return nullptr;
}

// A title of the menu bar as the bar's own items are described, under its unpadded name.
class MenuTitle : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuTitle(QAction* action, QMenuBar* bar) : action_(action), bar_(bar) {}

    bool isValid() const override { return action_ && bar_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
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
        if (t == QAccessible::Accelerator)
            return QKeySequence::mnemonic(action_->text()).toString(QKeySequence::NativeText);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = bar_->actionGeometry(action_);
        return {bar_->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        if (!bar_->isVisible() || !action_->isVisible())
            s.invisible = true;
        if (!action_->isEnabled())
            s.disabled = true;
        if (bar_->activeAction() == action_)
            s.focused = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        return {menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (!isValid() || !action_->isEnabled())
            return;
        if (name == showMenuAction() && menu()) {
            if (menu()->isVisible())
                menu()->hide();
            else
                bar_->setActiveAction(action_);
        } else if (name == pressAction() && !menu()) {
            action_->trigger();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QMenu* menu() const { return action_ ? action_->menu() : nullptr; }

    QPointer<QAction> action_;
    QPointer<QMenuBar> bar_;
};

QAccessibleInterface* menuTitleFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QAction"))
        return nullptr;
    auto* action = static_cast<QAction*>(object);
    if (!padded(action->text()))
        return nullptr;
    QMenuBar* bar = menuBarOf(action);
    return bar ? new MenuTitle(action, bar) : nullptr;
}

}  // namespace

void installMenuTitleAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(menuTitleFactory);
        return true;
    }();
    (void)installed;
}
