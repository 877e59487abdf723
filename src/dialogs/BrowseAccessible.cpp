/*
 * Describes the folder list and the drive list to screen readers and other assistive tools. Once
 * installed, browseFactory gives Qt a FolderListAccessible, a DriveListAccessible or a
 * HiddenHeader for the matching widget. The folder list makes its FolderRow objects on demand,
 * registers them with Qt and drops them all when the list's generation number changes. Row actions
 * go back to FolderListBox, and opening a folder is put off through the event queue because it
 * rebuilds the rows.
 */
#include "dialogs/BrowseAccessible.h"

#include "common/ErrorReport.h"
#include "dialogs/DriveListBox.h"
#include "dialogs/FolderListBox.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace {

// Only the corner needs mapping, since the size is the same in widget and screen coordinates.
QRect onScreen(const QWidget* w, const QRect& r) { return {w->mapToGlobal(r.topLeft()), r.size()}; }

// One row of the folder list. Qt's own rows select on a press, and pick their row by its number
// under its parent folder, which in this list is almost always the root.
class FolderRow : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    FolderRow(FolderListBox* list, const QModelIndex& index) : list_(list), index_(index) {}

    // The persistent index follows its row through model changes and turns invalid when the row is
    // removed; the QPointer turns null when the list is destroyed. A tool may still hold the row
    // after either, so the methods that use the index test this first.
    bool isValid() const override { return list_ && index_.isValid(); }
    // A row has no QObject of its own; it is reached through its parent and a child number.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(list_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        return isValid() && t == QAccessible::Name ? index_.data(Qt::DisplayRole).toString() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    // visualRect counts from the viewport, not from the list with its frame, so the viewport does
    // the mapping.
    QRect rect() const override { return isValid() ? onScreen(list_->viewport(), list_->visualRect(index_)) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::TreeItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        if (list_->selectionModel()->isSelected(index_))
            s.selected = true;
        if (list_->currentIndex() == index_ && list_->hasFocus())
            s.focused = true;
        // A folder with children is always given as expanded, never as collapsed.
        if (list_->model()->hasChildren(index_)) {
            s.expandable = true;
            s.expanded = true;
        }
        if (!list_->viewport()->rect().intersects(list_->visualRect(index_)))
            s.offscreen = true;
        if (!list_->isVisible())
            s.invisible = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    // Press and Toggle open the folder as a double-click does; SetFocus only highlights it.
    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        return {pressAction(), toggleAction(), setFocusAction()};
    }
    // A disabled list takes no action, not even the focus.
    void doAction(const QString& name) override
    {
        if (!isValid() || !list_->isEnabled())
            return;
        if (name == setFocusAction()) {
            list_->setFocus(Qt::OtherFocusReason);
            list_->setCurrentIndex(index_);
        } else if (name == pressAction() || name == toggleAction()) {
            // Opening rebuilds the rows, this one included: it happens once the caller is done
            // with this row.
            QMetaObject::invokeMethod(
                list_.data(),
                [list = list_, index = index_] {
                    // The list and index were copied into the call, because this row may be gone
                    // when it runs. Both are tested again here, since the folder may have vanished
                    // in the meantime, and the guard keeps a failure from escaping into the event
                    // loop.
                    stdBGenlCommon::guardedSlot(stdBGenlCommon::eventLoopLocation(), [&] {
                        if (list && index.isValid())
                            list->openFolderAt(index);
                    });
                },
                Qt::QueuedConnection);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        if (name == pressAction() || name == toggleAction())
            return {QStringLiteral("Space")};
        return {};
    }

    QModelIndex index() const { return index_; }

private:
    QPointer<FolderListBox> list_;
    QPersistentModelIndex index_;
};

// The folder list as a tree of its rows. The first child is the hidden header, so that a row's
// child number is the one Qt's focus and selection events for the view give it.
class FolderListAccessible : public QAccessibleWidget {
public:
    explicit FolderListAccessible(FolderListBox* list) : QAccessibleWidget(list, QAccessible::Tree) {}
    ~FolderListAccessible() override { dropRows(); }

    // The header adds one: 5 shown rows give 6 children, numbered 0 to 5, and child 1 is row 0.
    int childCount() const override { return kFirstRow + list()->shownRowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(list()->header());
        return row(index - kFirstRow);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() && child->object() == list()->header())
            return 0;
        // Role and parent are tested before the cast below, which has no check of its own: only
        // this list's rows are tree items with this parent.
        if (child->role() != QAccessible::TreeItem || child->parent() != this)
            return -1;
        const int at = list()->shownRowOf(static_cast<const FolderRow*>(child)->index());
        // A row no longer shown must give -1 as it stands; adding kFirstRow would make it 0, the
        // header's number.
        return at < 0 ? -1 : kFirstRow + at;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Tools pass screen coordinates, while indexAt expects viewport ones. A point that hits no
        // shown row ends as null through the range test in row().
        const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
        return row(list()->shownRowOf(list()->indexAt(at)));
    }
    QAccessibleInterface* focusChild() const override
    {
        return list()->hasFocus() ? row(list()->shownRowOf(list()->currentIndex())) : nullptr;
    }

private:
    static constexpr int kFirstRow = 1;

    FolderListBox* list() const { return static_cast<FolderListBox*>(widget()); }

    // Returns the interface for a shown row, made at the first request and the same one
    // afterwards, until the generation changes. Numbers outside the shown rows give null.
    QAccessibleInterface* row(int at) const
    {
        if (at < 0 || at >= list()->shownRowCount())
            return nullptr;
        // The old rows go before a number is looked up, as their ids belong to the earlier set of
        // rows. Pointers handed out before this are dead afterwards.
        if (generation_ != list()->generation()) {
            dropRows();
            generation_ = list()->generation();
        }
        // An id of 0 marks a row not made yet, so a long list costs objects only for the rows a
        // tool asks about.
        if (rows_.size() < static_cast<size_t>(list()->shownRowCount()))
            rows_.resize(static_cast<size_t>(list()->shownRowCount()), 0);
        QAccessible::Id& id = rows_[static_cast<size_t>(at)];
        // Registering hands the new object over to Qt; from here on it is freed through its id, in
        // dropRows.
        if (!id)
            id = QAccessible::registerAccessibleInterface(new FolderRow(list(), list()->shownRow(at)));
        return QAccessible::accessibleInterface(id);
    }

    // Deleting by id also deletes the row object. The list is emptied afterwards so that no id is
    // deleted twice.
    void dropRows() const
    {
        for (QAccessible::Id id : rows_)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    // Mutable because Qt asks for children through const methods, and row() fills this store on
    // the way.
    mutable std::vector<QAccessible::Id> rows_;
    mutable quint64 generation_ = 0;
};

// Qt's combo box names itself by the item it shows; this one keeps its accessible name and
// offers the shown item as its text, which is where screen readers look for a combo's value.
class DriveListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DriveListAccessible(DriveListBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    int childCount() const override { return 1; }
    // The one child is the view that holds the items of the popup.
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override
    {
        // Only the value is answered here; the name and the other texts come from the base class.
        return t == QAccessible::Value ? box()->currentText() : QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // Without this answer Qt would not find the text interface; other kinds, actions among
        // them, are left to the base class.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QStringList actionNames() const override
    {
        // The two popup actions come first, followed by those the base class offers.
        return QStringList {showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!box()->isEnabled())
            return;
        // Both actions work as a switch: they close an open popup and open a closed one.
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

    // The shown item, read only.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = box()->currentText();
        // An end that is negative or too large means the end of the text. With "c: [disk]", 9
        // characters long, (0, -1) gives the whole text and (3, 99) gives "[disk]". A start below
        // 0 or behind the end gives an empty text.
        if (endOffset < 0 || endOffset > shown.size())
            endOffset = static_cast<int>(shown.size());
        if (startOffset < 0 || startOffset > endOffset)
            return {};
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
    // No screen positions are given for single characters: the rectangle is empty and
    // offsetAtPoint gives -1.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        // The whole text is one run without attributes, whatever offset was asked about.
        return {};
    }

private:
    DriveListBox* box() const { return static_cast<DriveListBox*>(widget()); }
};

// The folder list's header is never shown; it only holds the first child number.
class HiddenHeader : public QAccessibleWidget {
public:
    explicit HiddenHeader(QHeaderView* header) : QAccessibleWidget(header, QAccessible::ColumnHeader) {}
    // Hides the header's sections, so that a tool finds nothing below child 0.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// Goes by the object itself and ignores the class name Qt passes. Null leaves the object to Qt's
// other factories, which is how headers of other views keep their usual interface.
QAccessibleInterface* browseFactory(const QString&, QObject* object)
{
    if (auto* header = qobject_cast<QHeaderView*>(object); header && qobject_cast<FolderListBox*>(header->parent()))
        return new HiddenHeader(header);
    if (auto* folders = qobject_cast<FolderListBox*>(object))
        return new FolderListAccessible(folders);
    if (auto* drives = qobject_cast<DriveListBox*>(object))
        return new DriveListAccessible(drives);
    return nullptr;
}

}  // namespace

// Call this before Qt is first asked about these widgets, because Qt keeps the interface it has
// once made for an object.
void installBrowseAccessibility()
{
    // The static runs its initialiser once, so further calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(browseFactory);
        return true;
    }();
    (void)installed;
}
