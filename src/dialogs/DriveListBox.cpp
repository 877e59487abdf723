/*
 * Fills a combo box with the mounted volumes, storing each root path as the row's data, and turns
 * index changes into changed(). Lookups go by that stored root, not by the text shown. While
 * filling_ is set the rows may be rebuilt without raising changed().
 */
#include "dialogs/DriveListBox.h"

#include "common/ErrorReport.h"
#include "dialogs/BrowseAccessible.h"
#include "platform/Volumes.h"

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent)
{
    installBrowseAccessibility();
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        stdBGenlCommon::guardedSlot(stdBGenlCommon::eventLoopLocation(), [this] {
            if (!filling_)
                emit changed();
        });
    });
    refresh();
}

int DriveListBox::indexOfRoot(const QString& rootPath) const { return findData(rootPath); }

void DriveListBox::addVolume(const QString& rootPath, const QString& label)
{
    // A root "/mnt/usb" labelled "DATA" shows as "/mnt/usb [DATA]"; without a label, or with one
    // equal to the root, it shows once.
    const QString shown
        = label.isEmpty() || label == rootPath ? rootPath : rootPath + QStringLiteral(" [") + label + QLatin1Char(']');
    addItem(shown, rootPath);
}

void DriveListBox::refresh()
{
    const QString keep = driveRoot();
    filling_ = true;
    clear();
    for (const platform::Volume& v : platform::mountedVolumes())
        addVolume(v.rootPath, v.label);
    int at = keep.isEmpty() ? -1 : indexOfRoot(keep);
    // A kept drive that is no longer mounted gets its row back, so the current drive survives the
    // rebuild.
    if (at < 0 && !keep.isEmpty()) {
        addVolume(keep, QString());
        at = count() - 1;
    }
    // Adding to an empty combo box selects its first row, so -1 must be set again when no drive
    // was current.
    setCurrentIndex(at);
    filling_ = false;
}

QString DriveListBox::rootOf(const QString& path) const
{
    std::vector<platform::Volume> listed;
    for (int i = 0; i < count(); ++i)
        listed.push_back({itemData(i).toString(), QString()});
    return platform::volumeRootOf(path, listed);
}

void DriveListBox::setDrive(const QString& rootPath)
{
    int at = indexOfRoot(rootPath);
    if (at < 0) {
        refresh();
        at = indexOfRoot(rootPath);
    }
    if (at < 0) {
        filling_ = true;
        addVolume(rootPath, QString());
        filling_ = false;
        at = count() - 1;
    }
    setCurrentIndex(at);
}
