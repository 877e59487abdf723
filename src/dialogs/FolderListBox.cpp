/*
 * Shows the path to the open folder as a fully expanded tree, with its subfolders below.
 * Double-click and Space both go through openFolderAt() to setPath(), which settles on a folder
 * that can be listed, rebuilds the rows in fill() and raises changed(). The rows_ vector mirrors
 * the tree from top to bottom, so that row numbers and model indexes can be converted both ways.
 */
#include "dialogs/FolderListBox.h"

#include "common/ErrorReport.h"
#include "dialogs/BrowseAccessible.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>

namespace {
constexpr int PathRole = Qt::UserRole;

bool showable(const QString& folder)
{
    const QFileInfo info(folder);
    // Listing a folder takes read permission and entering it takes execute permission, so both are
    // required.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QString normalised(const QString& path)
{
    if (path.isEmpty())
        return QDir::currentPath();
    // Paths are compared as text later, so they need one form: "/a/b/../c/" becomes "/a/c".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
}  // namespace

FolderListBox::FolderListBox(QWidget* parent) : QTreeWidget(parent)
{
    installBrowseAccessibility();
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setIndentation(10);
    // Every level is always open, so expand/collapse arrows would only mislead.
    setStyleSheet(QStringLiteral("QTreeView::branch { image: none; border-image: none; }"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTreeWidget::doubleClicked, this, [this](const QModelIndex& index) {
        stdBGenlCommon::guardedSlot(stdBGenlCommon::eventLoopLocation(), [&] { openFolderAt(index); });
    });
}

void FolderListBox::openFolderAt(const QModelIndex& index)
{
    // The item is gone after fill(), so the path is read before opening it.
    const QString target = index.data(PathRole).toString();
    if (!target.isEmpty())
        setPath(target);
}

void FolderListBox::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out, while Space with Shift, Ctrl or Alt goes on to the tree's own
    // handling.
    if (event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        stdBGenlCommon::guardedSlot(stdBGenlCommon::eventLoopLocation(), [&] { openFolderAt(currentIndex()); });
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

QModelIndex FolderListBox::shownRow(int row) const
{
    // Rows outside the list give an invalid index, the counterpart of the -1 from shownRowOf().
    if (row < 0 || row >= shownRowCount())
        return {};
    return indexFromItem(rows_[static_cast<size_t>(row)]);
}

int FolderListBox::shownRowOf(const QModelIndex& index) const
{
    // An index from another model cannot be looked up in this tree, so it counts as not shown.
    if (!index.isValid() || index.model() != model())
        return -1;
    const QTreeWidgetItem* item = itemFromIndex(index);
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i] == item)
            return static_cast<int>(i);
    return -1;
}

QString FolderListBox::nearestShowableFolder(const QString& path)
{
    QString p = normalised(path);
    // Climbs one level at a time: if "/data/old" is missing, "/data/old/x" leads to "/data". The
    // top folder is returned even if it cannot be listed, and a path that is its own parent ends
    // the loop.
    while (!showable(p) && p != QLatin1String("/")) {
        const QString up = QFileInfo(p).path();
        if (up == p)
            break;
        p = up;
    }
    return p;
}

void FolderListBox::setPath(const QString& path)
{
    const QString target = nearestShowableFolder(path);
    // Opening the folder already open neither rebuilds nor signals, which also ends the exchange
    // with a listener that sets the path back.
    if (target == path_)
        return;
    // Stored first because fill() reads it, as do listeners that call path() from changed().
    path_ = target;
    fill();
    emit changed();
}

void FolderListBox::refresh()
{
    const QString target = nearestShowableFolder(path_);
    if (target != path_) {
        setPath(target);
        return;
    }
    // The folder is the same, so the rows are rebuilt without raising changed().
    fill();
}

void FolderListBox::fill()
{
    // Dropping the selection tells assistive technology about the old rows, so they are
    // forgotten only after that.
    selectionModel()->clear();
    rows_.clear();
    // Raised before clear() deletes the items, so whatever was made for them already counts as
    // outdated when they go.
    ++generation_;
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    QStringList chain;
    // Walks upwards and prepends, so "/data/in" yields "/", "/data", "/data/in". It stops at the
    // root, whose parent path is itself.
    for (QString p = path_; !p.isEmpty();) {
        chain.prepend(p);
        const QString up = QFileInfo(p).path();
        if (up == p)
            break;
        p = up;
    }

    QTreeWidgetItem* parentItem = nullptr;
    for (const QString& folder : chain) {
        // QFileInfo gives an empty file name for "/", so the root shows its path instead.
        const QString name = folder == QLatin1String("/") ? folder : QFileInfo(folder).fileName();
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
        item->setText(0, name);
        item->setIcon(0, open);
        item->setData(0, PathRole, folder);
        // Listed first: expanding tells assistive technology about the row.
        rows_.push_back(item);
        item->setExpanded(true);
        parentItem = item;
    }

    const QDir dir(path_);
    const QStringList subfolders
        = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : subfolders) {
        // After the loop above, parentItem is the open folder's row. Its children are appended in
        // display order, which keeps rows_ in step with the tree.
        auto* item = new QTreeWidgetItem(parentItem);
        item->setText(0, name);
        item->setIcon(0, closed);
        item->setData(0, PathRole, dir.filePath(name));
        rows_.push_back(item);
    }
    expandAll();
    // The open folder becomes the highlighted row, so Space changes nothing until the highlight
    // moves. Scrolling it to the top leaves the most room for its subfolders.
    setCurrentItem(parentItem);
    scrollToItem(parentItem, QAbstractItemView::PositionAtTop);
}
