/*
 * Presents the drawn buttons of a bar to assistive technology as children of the host picture box.
 * attach records which bar belongs to a host, and a factory, installed once, builds the toolbar
 * interface for a host it finds in that record. The toolbar interface makes the button interfaces
 * on demand. Both kinds look the bar up again at each call, so after detach the buttons turn
 * invalid and the toolbar counts none. Presses travel the other way, through the host's event
 * queue to the owner's press handler or to the bar itself.
 */
#include "toolbar/CActiveTBAccessible.h"

#include "platform/PictureBox.h"
#include "toolbar/CActiveTB.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>

#include <utility>
#include <vector>

namespace {

// Both pointers are borrowed, and an entry stays until detach removes it. The tie must therefore
// end before the bar is destroyed, or a later lookup would return a dangling pointer.
QHash<const QObject*, CActiveTB*>& bars()
{
    static QHash<const QObject*, CActiveTB*> map;
    return map;
}

// A null host gives no bar, so callers may pass a QPointer that has been cleared by the host's
// destruction.
CActiveTB* barOf(const QObject* host) { return host ? bars().value(host, nullptr) : nullptr; }

QHash<const CActiveTB*, std::function<void(int)>>& pressHandlers()
{
    static QHash<const CActiveTB*, std::function<void(int)>> map;
    return map;
}

// The button's area in global pixels, both end points included as the bar draws them.
QRect buttonRect(const CActiveTB& bar, const platform::PictureBox& host, int number)
{
    // With the default plain size, button 3 starts 4 + 2 * 24 = 52 pixels into the contents and is
    // 25 wide, so it covers 52 to 76. Button 4 starts at 76, so neighbours share one column.
    const CActiveTB::Fields& f = bar.fields();
    const int w = f.ShowText ? f.TextButtonWidth : f.PlainButtonWidth;
    const int h = f.ShowText ? f.TextButtonHeight : f.PlainButtonHeight;
    const QPoint inner = host.contentsRect().topLeft() + QPoint(f.LeftMargin + (number - 1) * w, f.TopMargin);
    return {host.mapToGlobal(inner), QSize(w + 1, h + 1)};
}

class ButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ButtonAccessible(platform::PictureBox* host, int number) : host_(host), number_(number) {}

    bool isValid() const override
    {
        // Only the upper bound is checked, since the toolbar interface numbers its buttons from 1.
        // A button stays valid for as long as its host is tied to a bar with at least that many
        // buttons.
        const CActiveTB* bar = barOf(host_);
        return bar && number_ <= bar->fields().ButtonCount;
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return host_ ? host_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(host_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        const CActiveTB* bar = barOf(host_);
        // isValid also rules out a null bar, so it has to be asked before the bar is dereferenced.
        if (t != QAccessible::Name || !isValid())
            return {};
        return toolbaraccessible::buttonName(*bar, number_);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const CActiveTB* bar = barOf(host_);
        return isValid() ? buttonRect(*bar, *host_, number_) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::PushButton; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const CActiveTB* bar = barOf(host_);
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const CActiveTB::Fields& f = bar->fields();
        s.focusable = true;
        if (!host_->isVisible())
            s.invisible = true;
        if (!f.Buttons[static_cast<size_t>(number_ - 1)].Enabled)
            s.disabled = true;
        // The keyboard highlight wins, and LastIndex counts only while no highlight shows: with
        // the highlight on 2 and LastIndex 5, button 2 alone is focused. focusChild of the toolbar
        // picks its button by the same rule, so change both together.
        if (bar->KeyboardButton() == number_ || (bar->KeyboardButton() == 0 && f.LastIndex == number_))
            s.focused = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast to the action base is needed because the result is a void pointer: a plain this
        // would point at the other base class.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override
    {
        if (actionName != pressAction() || !isValid())
            return;
        // Queued, as a click arrives: the command may open a modal dialog, and the assistive
        // technology's call must not wait for it.
        QPointer<platform::PictureBox> host = host_;
        // The queued call gets copies of the number and the guarded host, not this, because the
        // interface may be deleted before the call is delivered.
        const int number = number_;
        // With the host as context object, Qt drops the call if the host is destroyed first.
        QMetaObject::invokeMethod(
            host_.data(),
            [host, number] {
                // Looked up on delivery, as the tie may have ended while the call was waiting.
                CActiveTB* bar = barOf(host);
                if (!bar)
                    return;
                // A copy, so the function stays alive even if the press itself replaces or removes
                // the handler.
                const auto handler = pressHandlers().value(bar);
                const CActiveTB::Fields& f = bar->fields();
                // Enabled is judged on delivery, not when the action was asked for. A disabled
                // button, or one beyond the count, goes to PressButton, which raises Click with 0.
                if (handler && number <= f.ButtonCount && f.Buttons[static_cast<size_t>(number - 1)].Enabled)
                    handler(number);
                else
                    bar->PressButton(number);
            },
            Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<platform::PictureBox> host_;
    int number_;
};

class ToolbarAccessible : public QAccessibleWidget {
public:
    explicit ToolbarAccessible(platform::PictureBox* host)
        : QAccessibleWidget(host, QAccessible::ToolBar, QStringLiteral("Toolbar"))
    {}
    ~ToolbarAccessible() override
    {
        // The button interfaces have no QObject whose destruction would release them, so the
        // toolbar interface has to delete what it registered.
        for (QAccessible::Id id : buttons_)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return buttonCount() + static_cast<int>(others().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const int count = buttonCount();
        if (index < 0)
            return nullptr;
        // Buttons come first and the host's other children follow. With 5 buttons, index 4 is
        // button 5 and index 5 is the first other child. keyboardButtonMoved relies on this order.
        if (index < count)
            return button(index + 1);
        return others().value(index - count);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The list may be shorter than the button count, as interfaces are made on demand, or
        // longer than it once the host has no bar. Searching creates nothing: a button that was
        // not asked for yet cannot be the child in question.
        for (size_t i = 0; i < buttons_.size() && static_cast<int>(i) < buttonCount(); ++i)
            if (QAccessible::accessibleInterface(buttons_[i]) == child)
                return static_cast<int>(i);
        const int index = static_cast<int>(others().indexOf(child));
        return index < 0 ? -1 : index + buttonCount();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point is in global pixels, like the button areas. In the column two neighbours
        // share, the lower number wins.
        if (const CActiveTB* bar = barOf(object()); bar && widget()->isVisible())
            for (int i = 1; i <= buttonCount(); ++i)
                if (buttonRect(*bar, host(), i).contains(x, y))
                    return button(i);
        for (QAccessibleInterface* c : others())
            if (!c->state().invisible && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (const CActiveTB* bar = barOf(object()); bar && widget()->hasFocus()) {
            const int shown = bar->KeyboardButton() != 0 ? bar->KeyboardButton() : bar->fields().LastIndex;
            // A number outside the buttons, such as 0 for none, gives no focus child.
            return shown >= 1 && shown <= buttonCount() ? button(shown) : nullptr;
        }
        return QAccessibleWidget::focusChild();
    }

private:
    // The cast holds because the factory builds this interface only for objects in the bars map,
    // and attach enters nothing but picture boxes there.
    platform::PictureBox& host() const { return *static_cast<platform::PictureBox*>(widget()); }
    // The host's own child widgets, but for the image strip: the buttons show its pictures.
    QList<QAccessibleInterface*> others() const
    {
        // Without a bar there is no strip to leave out, and the host's child widgets are all
        // reported.
        const CActiveTB* bar = barOf(object());
        const QObject* strip = bar ? bar->fields().BitmapBox : nullptr;
        QList<QAccessibleInterface*> out;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i)
            if (QAccessibleInterface* c = QAccessibleWidget::child(i); c && (!strip || c->object() != strip))
                out << c;
        return out;
    }
    int buttonCount() const
    {
        const CActiveTB* bar = barOf(object());
        return bar ? bar->fields().ButtonCount : 0;
    }
    QAccessibleInterface* button(int number) const
    {
        // Interfaces are registered in number order, so button n sits at position n - 1: asking
        // for button 4 first registers 1 to 4. Later calls return the same interface, which
        // indexOfChild needs to recognise it.
        while (static_cast<int>(buttons_.size()) < number)
            buttons_.push_back(QAccessible::registerAccessibleInterface(
                new ButtonAccessible(&host(), static_cast<int>(buttons_.size()) + 1)));
        return QAccessible::accessibleInterface(buttons_[static_cast<size_t>(number - 1)]);
    }

    mutable std::vector<QAccessible::Id> buttons_;
};

QAccessibleInterface* toolbarFactory(const QString&, QObject* object)
{
    // A null result lets Qt try its other factories, so widgets without a bar keep their usual
    // interface.
    if (!barOf(object))
        return nullptr;
    return new ToolbarAccessible(static_cast<platform::PictureBox*>(object));
}

}  // namespace

namespace toolbaraccessible {

void attach(CActiveTB& bar, platform::PictureBox& host)
{
    // The static initialiser runs once, so attaching further bars does not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(toolbarFactory);
        return true;
    }();
    (void)installed;
    // Must come before the query below, since the factory only recognises hosts found in this map.
    // A second bar on the same host replaces the first.
    bars().insert(&host, &bar);
    // An interface made before the tie describes a plain picture box; the next query makes ours.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(&host);
    // The query may itself have just made our interface, which is then kept. Any other kind is
    // deleted from Qt's cache, so that the next query runs the factory.
    if (existing && !dynamic_cast<ToolbarAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void setPressHandler(const CActiveTB& bar, std::function<void(int iButtonNo)> handler)
{
    // An empty function is not stored, so a press then falls back to PressButton.
    if (handler)
        pressHandlers().insert(&bar, std::move(handler));
    else
        pressHandlers().remove(&bar);
}

void detach(const CActiveTB& bar)
{
    // The handler goes too: it is keyed by address, and a later bar at the same address would
    // otherwise inherit it.
    pressHandlers().remove(&bar);
    for (auto it = bars().begin(); it != bars().end();) {
        if (it.value() == &bar)
            it = bars().erase(it);
        else
            ++it;
    }
}

void keyboardButtonMoved(const CActiveTB& bar, int iButtonNo)
{
    // Button 0 has no child to report, and without active assistive technology no event is built.
    if (iButtonNo < 1 || !QAccessible::isActive())
        return;
    for (auto it = bars().cbegin(); it != bars().cend(); ++it) {
        if (it.value() != &bar)
            continue;
        QAccessibleEvent moved(const_cast<QObject*>(it.key()), QAccessible::Focus);
        // The child index counts from 0 with the buttons first, so button 3 is child 2.
        moved.setChild(iButtonNo - 1);
        QAccessible::updateAccessibility(&moved);
    }
}

QString buttonName(const CActiveTB& bar, int iButtonNo)
{
    const CActiveTB::Fields& f = bar.fields();
    if (iButtonNo < 1 || iButtonNo > f.ButtonCount)
        return {};
    const CActiveTB::ButtonInfo& b = f.Buttons[static_cast<size_t>(iButtonNo - 1)];
    const QString tip = trimmedBlanks(b.ToolTipText);
    // A tooltip made of blanks only counts as missing, so the caption is used instead.
    return tip.isEmpty() ? trimmedBlanks(b.Caption) : tip;
}

}  // namespace toolbaraccessible
