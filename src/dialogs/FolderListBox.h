#pragma once
#include <QString>
#include <QTreeWidget>

// A classic folder list: the chain of folders from the root down to the open folder, then
// the open folder's subfolders (hidden ones too); a double-click opens the folder clicked.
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

    // The folder that setPath() would open for the path.
    static QString nearestShowableFolder(const QString& path);

signals:
    void changed();

private:
    void fill();
    QString path_;
};
