#pragma once
#include <QString>
#include <QTreeWidget>

#include <vector>

// A classic folder list: the chain of folders from the root down to the open folder, then
// the open folder's subfolders (hidden ones too). A double-click opens the folder clicked and
// Space the highlighted one; Enter is left to the dialog's default button.
class FolderListBox : public QTreeWidget {
    Q_OBJECT
public:
    explicit FolderListBox(QWidget* parent = nullptr);

    // The full path of the open folder, "/" at the root; never ends in a separator otherwise.
    QString path() const { return path_; }
    // Opens the folder, or the nearest folder above it that can be listed when it cannot
    // (missing, not a folder, unreadable). Raises changed() when the open folder changes.
    void setPath(const QString& path);
    // Re-reads the open folder from the disk, falling back as setPath() does when it has gone.
    void refresh();

    // Opens the folder shown in that row, as a double-click on it does.
    void openFolderAt(const QModelIndex& index);

    // The rows top to bottom (every level is always expanded), for assistive technology.
    int shownRowCount() const { return static_cast<int>(rows_.size()); }
    QModelIndex shownRow(int row) const;
    int shownRowOf(const QModelIndex& index) const;
    // Changes whenever the rows are rebuilt, so that what was made for the old rows is dropped.
    quint64 generation() const { return generation_; }

    // The folder that setPath() would open for the path.
    static QString nearestShowableFolder(const QString& path);

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fill();
    QString path_;
    std::vector<QTreeWidgetItem*> rows_;
    quint64 generation_ = 0;
};
