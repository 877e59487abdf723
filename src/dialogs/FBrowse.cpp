/*
 * Runs the one browse dialog, which ties a folder list, a file list and a drive list together. A
 * change in the folder list refills the file list and moves the drive list; a change in the drive
 * list sends the folder list to a folder on that volume. These two handlers call each other
 * through signals, and stop because setting an unchanged folder or drive raises nothing. Hiding
 * the dialog ends a showing, and GetBrowseInfo then reads the result from the controls, which keep
 * their contents.
 */
#include "dialogs/FBrowse.h"

#include "common/ErrorReport.h"
#include "dialogs/DialogsState.h"
#include "dialogs/DriveListBox.h"
#include "dialogs/FileListBox.h"
#include "dialogs/FolderListBox.h"
#include "platform/LoadedForms.h"
#include "platform/OsFacts.h"
#include "platform/Placement.h"
#include "platform/TwipLayout.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
// Both helpers return references into the current DialogsState, so assigning to the result changes
// the shared state itself.
QPointer<FBrowse>& instance() { return DialogsState::current().browse; }
FBrowse::ModalHandler& modalHandler() { return DialogsState::current().browseModalHandler; }

QString withSeparator(const QString& folder)
{
    const QChar sep = platform::folderSeparator();
    return folder.endsWith(sep) ? folder : folder + sep;
}
}  // namespace

using twiplayout::place;

FBrowse& FBrowse::Instance()
{
    // The QPointer turns null when the dialog is destroyed, so a call after unloading builds a
    // fresh one. It is assigned only after the constructor has finished; until then
    // LoadedInstance() still gives nullptr.
    if (instance().isNull())
        instance() = new FBrowse();
    return *instance();
}

FBrowse* FBrowse::LoadedInstance() { return instance().data(); }

void FBrowse::setModalHandler(ModalHandler handler) { modalHandler() = std::move(handler); }

FBrowse::FBrowse()
    : QDialog(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FBrowse"));
    setWindowTitle(QStringLiteral("Browse"));
    setModal(true);
    // The table gives the outer size; Qt sizes the client area, which is what the controls fill.
    setFixedSize(twiplayout::size(4500, 4332));

    labInfo = new QLabel(QStringLiteral("Browse:"), this);
    labInfo->setObjectName(QStringLiteral("labInfo"));
    labInfo->setWordWrap(true);
    labInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(labInfo, 75, 75, 4350, 390);

    plstFolders = new FolderListBox(this);
    plstFolders->setObjectName(QStringLiteral("plstFolders"));
    plstFolders->setAccessibleName(QStringLiteral("Folders"));
    place(plstFolders, 0, 600, 2145, 3015);

    flstFiles = new FileListBox(this);
    flstFiles->setObjectName(QStringLiteral("flstFiles"));
    flstFiles->setAccessibleName(QStringLiteral("Files in the folder"));
    place(flstFiles, 2160, 585, 2340, 2568);

    dlstDrives = new DriveListBox(this);
    dlstDrives->setObjectName(QStringLiteral("dlstDrives"));
    dlstDrives->setAccessibleName(QStringLiteral("Drive"));
    // The drop-down list is a widget of its own and does not take over the combo box's accessible
    // name.
    dlstDrives->view()->setAccessibleName(QStringLiteral("Drive"));
    place(dlstDrives, 2175, 3240, 2310, 315);

    frm3D = new QFrame(this);
    frm3D->setObjectName(QStringLiteral("frm3D"));
    frm3D->setFrameShape(QFrame::HLine);
    frm3D->setFrameShadow(QFrame::Sunken);
    place(frm3D, 150, 3750, 4185, 30);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    place(cmdOK, 2355, 3900, 900, 345);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    place(cmdCancel, 3390, 3900, 900, 345);

    // The dialog has no handler of its own: failures go to the event loop's location.
    const auto guarded = [this](void (FBrowse::*handler)()) {
        return [this, handler] {
            stdBGenlCommon::guardedSlot(stdBGenlCommon::eventLoopLocation(), [&] { (this->*handler)(); });
        };
    };
    connect(plstFolders, &FolderListBox::changed, this, guarded(&FBrowse::plstFolders_Change));
    connect(dlstDrives, &DriveListBox::changed, this, guarded(&FBrowse::dlstDrives_Change));
    connect(flstFiles, &FileListBox::fileDoubleClicked, this, guarded(&FBrowse::flstFiles_DblClick));
    connect(cmdOK, &QPushButton::clicked, this, guarded(&FBrowse::accept));
    connect(cmdCancel, &QPushButton::clicked, this, guarded(&FBrowse::reject));

    // This must follow the connections: the folder list starts with no path, so this first
    // setPath() raises changed(), which fills the file list and picks the drive.
    plstFolders->setPath(QDir::currentPath());
    platform::LoadedForms::formLoaded(this);
}

FBrowse::~FBrowse() { platform::LoadedForms::formUnloaded(this); }

void FBrowse::SetupBrowse(const QString& sInfo, const QString& sTitle, const QString& sStartPath, int32_t ebstType)
{
    browseType_ = ebstType;
    labInfo->setText(sInfo);
    setWindowTitle(sTitle);
    // A new start path goes through plstFolders_Change and so clears the file selection; the
    // folder already open changes nothing.
    if (!sStartPath.isEmpty())
        plstFolders->setPath(sStartPath);
    flstFiles->setEnabled(browseType_ != ebstFolderOnly);
}

void FBrowse::ShowModal(QWidget* owner)
{
    // The flags are passed again because setParent() with a parent alone would turn the dialog
    // into a child widget inside the owner.
    if (owner && parentWidget() != owner)
        setParent(owner, windowFlags());
    // Folders and files may have changed on disk while the dialog was hidden.
    dlstDrives->refresh();
    // If the open folder has gone, this moves to a folder above it and the file list follows
    // through changed(). Otherwise nothing is raised, and the file list needs its own refresh
    // below, which keeps the selected file.
    plstFolders->refresh();
    flstFiles->refresh();
    // Hiding moved the focus on to the next button; Enter must mean OK again.
    plstFolders->setFocus();

    if (modalHandler()) {
        setWindowModality(Qt::ApplicationModal);
        show();
        modalHandler()(*this);
        // Still visible means the handler pressed nothing that hides the dialog. The qualified
        // call goes past FBrowse::reject, so the close type is set by hand.
        if (isVisible()) {
            closeType_ = bctCancel;
            QDialog::reject();
        }
        return;
    }
    // Blocks in an event loop that ends when the dialog is hidden, which is why done() needs no
    // close.
    exec();
}

void FBrowse::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred over the owner at every showing, the first included, before the window is mapped.
    platform::centreFrameOver(this, parentWidget());
}

void FBrowse::GetBrowseInfo(int32_t& bctCloseType, QString& sFile, QString& sFolder, QString& sDrive) const
{
    // Nothing here depends on the close type: after a cancel the paths are filled in as well, so
    // callers must check bctCloseType first. With "/data/in" open and "a.txt" selected, the folder
    // is "/data/in/" and the file "/data/in/a.txt".
    bctCloseType = closeType_;
    sFile = flstFiles->fileName();
    sFolder = withSeparator(plstFolders->path());
    sFile = sFolder + sFile;
    sDrive = dlstDrives->drive();
}

void FBrowse::plstFolders_Change()
{
    const QString folder = plstFolders->path();
    flstFiles->setPath(folder);
    const QString root = dlstDrives->rootOf(folder);
    // Must be stored before setDrive(), which can call dlstDrives_Change at once. Going from
    // "/home" to "/mnt/usb/pics" on volume "/mnt/usb", that handler finds "/mnt/usb/pics" here,
    // sets the same path and the exchange ends; without the entry it would open "/mnt/usb"
    // instead.
    volumeFolders_[root] = folder;
    dlstDrives->setDrive(root);
}

void FBrowse::dlstDrives_Change()
{
    const QString root = dlstDrives->driveRoot();
    // With no current row the root is empty, and an empty path would make the folder list open the
    // program's current folder.
    if (root.isEmpty())
        return;
    const auto known = volumeFolders_.find(root);
    // A remembered folder may have been deleted since; setPath() then opens the nearest one above
    // it, and the drive list follows to the volume holding that one.
    plstFolders->setPath(known != volumeFolders_.end() ? known->second : root);
}

void FBrowse::flstFiles_DblClick() { accept(); }

void FBrowse::accept()
{
    // Set before the base call, which reaches done() and its signals, so that a listener already
    // reads the new close type.
    closeType_ = bctOK;
    QDialog::accept();
}

void FBrowse::reject()
{
    closeType_ = bctCancel;
    QDialog::reject();
}

void FBrowse::done(int r)
{
    // The result goes in before hide(), because hiding ends the loop in exec(), which returns this
    // value. The signals come last, when the dialog is already hidden.
    setResult(r);
    hide();
    if (r == QDialog::Accepted)
        emit accepted();
    else if (r == QDialog::Rejected)
        emit rejected();
    emit finished(r);
}

void FBrowse::closeEvent(QCloseEvent* event)
{
    // The window system's close (close box, system menu, Alt+F4) arrives spontaneously and
    // only hides the dialog; a closing by the program lets it close.
    if (event->spontaneous()) {
        event->ignore();
        // Ignoring the event keeps the window from closing, while reject() hides it through
        // done().
        QDialog::reject();
        closeType_ = bctCancel;
        return;
    }
    // The base closeEvent is left out because it would call reject() on a visible dialog; the
    // close type stays as it was.
    event->accept();
}
