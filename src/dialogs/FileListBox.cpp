/*
 * Lists one folder's files by name and reports double-clicks. Every reading of the disk goes
 * through fill(), which leaves nothing selected, so refresh() saves the selected name beforehand
 * and selects it again afterwards.
 */
#include "dialogs/FileListBox.h"

#include "common/ErrorReport.h"

#include <QDir>

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, [this] {
        stdBGenlCommon::guardedSlot(stdBGenlCommon::eventLoopLocation(), [this] { emit fileDoubleClicked(); });
    });
}

void FileListBox::setPath(const QString& path)
{
    path_ = path;
    fill();
}

QString FileListBox::fileName() const
{
    const QList<QListWidgetItem*> picked = selectedItems();
    return picked.isEmpty() ? QString() : picked.first()->text();
}

void FileListBox::setFileName(const QString& name)
{
    clearSelection();
    // The current row is dropped along with the selection, so an unknown name leaves neither
    // behind.
    setCurrentItem(nullptr);
    if (name.isEmpty())
        return;
    for (int i = 0; i < count(); ++i) {
        // The match is exact, case included, although the sorting ignores case.
        if (item(i)->text() == name) {
            setCurrentItem(item(i));
            item(i)->setSelected(true);
            scrollToItem(item(i));
            return;
        }
    }
}

void FileListBox::refresh()
{
    const QString keep = fileName();
    fill();
    setFileName(keep);
}

void FileListBox::fill()
{
    clear();
    // An empty path means the current folder to QDir, so without this check its files would be
    // listed.
    if (path_.isEmpty())
        return;
    // System covers the special files (FIFOs, sockets, devices, broken links); dot files are
    // the hidden ones and stay out.
    const QStringList files = QDir(path_).entryList(QDir::Files | QDir::System, QDir::Name | QDir::IgnoreCase);
    addItems(files);
    setCurrentItem(nullptr);
    clearSelection();
}
