#pragma once
#include <QListWidget>
#include <QString>

// The files of one folder, special files included, hidden (dot) files and folders left out.
class FileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    QString path() const { return path_; }
    // Lists the folder's files with none selected; an unreadable folder lists nothing.
    void setPath(const QString& path);
    // The selected file's name without a path, or empty when none is selected.
    QString fileName() const;
    // Selects the listed file of that name; any other name selects none.
    void setFileName(const QString& name);
    // Re-reads the folder, keeping the selected file while it is still there.
    void refresh();

signals:
    void fileDoubleClicked();

private:
    void fill();
    QString path_;
};
