#pragma once
#include <QComboBox>
#include <QString>

// The mounted volumes, shown by root path and label.
class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent = nullptr);

    // The current drive as the list shows it, and the root path behind it.
    QString drive() const { return currentText(); }
    QString driveRoot() const { return currentData().toString(); }
    // Makes the volume with that root current, adding it when it is not listed.
    // Raises changed() when the current drive changes.
    void setDrive(const QString& rootPath);
    // The root of the listed volume that holds the path.
    QString rootOf(const QString& path) const;
    // Re-reads the mounted volumes, keeping the current drive.
    void refresh();

signals:
    void changed();

private:
    int indexOfRoot(const QString& rootPath) const;
    void addVolume(const QString& rootPath, const QString& label);
    bool filling_ = false;
};
