#include "common/stdBGenlCommon.h"
#include "platform/MessageBox.h"
#include "settings/RowSettings.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"
#include "workbench/FQuarnoMain.h"
#include "workbench/OpenedPaths.h"
#include "workbench/PathField.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace stdBGenlCommon;
using namespace settingsEntries;

namespace {

const QString kDropLocation = QStringLiteral("FQuarnoMain.OpenFolders");

QString lines(const QStringList& items)
{
    QString text;
    for (const QString& i : items)
        text += QStringLiteral("\r\n") + i;
    return text;
}

}  // namespace

bool FQuarnoMain::takesDrops() const
{
    if (loading_ || shutDown_ || sessionEnding_ || !isVisible())
        return false;
    // While a dialog holds the window, nothing may change under it.
    QWidget* modal = QApplication::activeModalWidget();
    return !modal || modal == this;
}

int FQuarnoMain::rowOfField(const QObject* field) const
{
    for (int i = 1; i <= kRows; ++i) {
        const RowControls& r = rows_[static_cast<size_t>(i)];
        if (field == r.source || field == r.destination)
            return i;
    }
    return 0;
}

// The row whose band holds the height y of the panel, or the next one below it; past the
// last row, kRows + 1.
int FQuarnoMain::rowAtPanelY(int y) const
{
    for (int i = 1; i <= kRows; ++i) {
        const RowControls& r = rows_[static_cast<size_t>(i)];
        const int bottom = std::max(r.source->geometry().bottom(), r.tick->geometry().bottom());
        if (y <= bottom)
            return i;
    }
    return kRows + 1;
}

bool FQuarnoMain::rowIsEmpty(int row) const
{
    return tbxSourcePath(row)->text().isEmpty() && tbxDestPath(row)->text().isEmpty();
}

bool FQuarnoMain::handleDrag(QObject* watched, QEvent* e)
{
    auto* drag = static_cast<QDropEvent*>(e);
    if (!openedPaths::carriesUris(drag->mimeData()))
        return false;  // text is a field's own to take
    auto* field = qobject_cast<PathField*>(watched);
    // A field that refused passes the drag on to the panel below it, which must refuse it too.
    const bool overField
        = !field && qobject_cast<PathField*>(static_cast<QWidget*>(watched)->childAt(drag->position().toPoint()));
    const bool open = takesDrops() && !overField && (!field || (field->isEnabled() && !field->isReadOnly()));
    // A move would let the file manager delete what it moved: we only name it.
    const Qt::DropAction action = drag->possibleActions() & Qt::LinkAction ? Qt::LinkAction : Qt::CopyAction;
    if (!open || !(drag->possibleActions() & (Qt::LinkAction | Qt::CopyAction))) {
        e->ignore();
        return true;
    }
    if (e->type() != QEvent::Drop) {
        drag->setDropAction(action);
        drag->accept();
        return true;
    }
    drag->setDropAction(action);
    drag->accept();
    const openedPaths::Dropped dropped = openedPaths::fromMimeData(drag->mimeData());
    QString message;
    guardedSlot(eventLoopLocation(), [&] {
        if (field && (dropped.paths.size() <= 1 || field == tbxPkPath_)) {
            message = dropOntoField(field, dropped);
        } else {
            const int from = field
                ? rowOfField(field)
                : rowAtPanelY(watched == pbScroll_
                                  ? drag->position().toPoint().y()
                                  : pbScroll_->mapFrom(static_cast<QWidget*>(watched), drag->position().toPoint()).y());
            message = fillRows(dropped.paths, dropped.refused, from);
        }
    });
    // The drop is done for the file manager only when this returns: the message comes after.
    if (!message.isEmpty()) {
        QPointer<FQuarnoMain> self(this);
        QTimer::singleShot(0, this, [self, message] {
            if (self)
                guardedSlot(eventLoopLocation(),
                            [&] { platform::ShowMessage(message, platform::MsgLook::Exclamation); });
        });
    }
    return true;
}

QString FQuarnoMain::dropOntoField(PathField* field, const openedPaths::Dropped& dropped)
{
    const QString kind = field->property("controlName").toString();
    QStringList refused = dropped.refused;
    if (dropped.paths.size() > 1) {
        refused.prepend(QStringLiteral("Only one program file can be dropped onto the zipper's field."));
        return QStringLiteral("Nothing was dropped.%1").arg(lines(refused));
    }
    if (dropped.paths.isEmpty())
        return QStringLiteral("Nothing was dropped.%1").arg(lines(refused));
    const QString path = dropped.paths.front();
    const bool folder = QFileInfo(path).isDir();
    const QString problem = openedPaths::problemWith(path, folder && kind == QLatin1String("tbxDestPath"));
    QString value;
    if (!problem.isEmpty())
        refused.prepend(problem);
    else if (kind == QLatin1String("tbxSourcePath"))
        value = folder ? openedPaths::folderPattern(path) : path;
    else if (kind == QLatin1String("tbxDestPath") && folder)
        value = openedPaths::archiveInside(path);
    else if (kind == QLatin1String("tbxDestPath") && openedPaths::isZipName(path))
        value = path;
    else if (kind == QLatin1String("tbxDestPath"))
        refused.prepend(
            QStringLiteral("%1 is not a ZIP archive: drop a .zip file or a folder onto a destination.").arg(path));
    else if (kind == QLatin1String("tbxPkPath") && !folder)
        value = path;
    else
        refused.prepend(QStringLiteral("%1 is a folder: drop the zipper's program file onto this field.").arg(path));
    if (value.isEmpty())
        return QStringLiteral("Nothing was dropped.%1").arg(lines(refused));

    replaceTextUndoably(field, value);
    // Saved where a typed value goes, at once: a crash loses nothing that was dropped.
    Guarded g(kDropLocation);
    const int row = rowOfField(field);
    const auto text = [field] { return field->text(); };
    g.step([&] {
        if (kind == QLatin1String("tbxSourcePath"))
            saveRow(row, {.source = text}, RowSettings::unguarded);
        else if (kind == QLatin1String("tbxDestPath"))
            saveRow(row, {.destination = text}, RowSettings::unguarded);
        else
            settings::SaveSetting(App().title, kZipperSection, kZipperKey, field->text());
    });
    return refused.isEmpty() ? QString() : QStringLiteral("These were not dropped:%1").arg(lines(refused));
}

QString FQuarnoMain::fillRows(const QStringList& paths, const QStringList& refusedBefore, int fromRow)
{
    QStringList refused = refusedBefore;
    QStringList taken;  // destinations of rows and of the paths before
    for (int i = 1; i <= kRows; ++i)
        taken << tbxDestPath(i)->text();
    QStringList notFitting;
    int row = std::max(fromRow, 1);
    int first = 0;
    Guarded g(kDropLocation);
    for (const QString& path : paths) {
        if (const QString problem = openedPaths::problemWith(path, true); !problem.isEmpty()) {
            refused << problem;
            continue;
        }
        const openedPaths::Row r = openedPaths::rowFor(path);
        if (const qsizetype same = taken.indexOf(r.destination); same >= 0) {
            refused << (same < kRows ? QStringLiteral("%1: its archive %2 is already the destination of row %3")
                                           .arg(path, r.destination)
                                           .arg(same + 1)
                                     : QStringLiteral("%1: its archive %2 is already the destination of another "
                                                      "folder here")
                                           .arg(path, r.destination));
            continue;
        }
        taken << r.destination;
        while (row <= kRows && !rowIsEmpty(row))
            ++row;
        if (row > kRows) {
            notFitting << path;
            continue;
        }
        replaceTextUndoably(tbxSourcePath(row), r.source);
        replaceTextUndoably(tbxDestPath(row), r.destination);
        ckbxDoZip(row)->setCheckState(Qt::Checked);
        saveRow(row,
                {.source = [&] { return tbxSourcePath(row)->text(); },
                 .destination = [&] { return tbxDestPath(row)->text(); },
                 .tick = [] { return Qt::Checked; }},
                [&](const auto& write) { g.step(write); });
        if (first == 0)
            first = row;
        ++row;
    }
    if (first != 0)
        g.step([&] { scrollRowIntoView(first); });
    QString message;
    if (!notFitting.isEmpty())
        message = QStringLiteral("There are not enough empty rows from row %1 down.  These did not fit:%2")
                      .arg(std::min(std::max(fromRow, 1), kRows))
                      .arg(lines(notFitting));
    if (!refused.isEmpty())
        message += (message.isEmpty() ? QString() : QStringLiteral("\r\n\r\n"))
            + QStringLiteral("These were not added:%1").arg(lines(refused));
    return message;
}

void FQuarnoMain::OpenPaths(const QStringList& paths, const QStringList& refused)
{
    Guarded g(kDropLocation);
    if (shutDown_ || sessionEnding_)
        return;
    if (loading_) {
        pendingPaths_ << paths;
        pendingRefused_ << refused;
        return;
    }
    QString message;
    g.step([&] { message = fillRows(paths, refused, 1); });
    if (!message.isEmpty())
        g.step([&] { platform::ShowMessage(message, platform::MsgLook::Exclamation); });
}
