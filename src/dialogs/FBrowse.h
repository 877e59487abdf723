#pragma once
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

class QFrame;
class QLabel;
class QPushButton;
class DriveListBox;
class FileListBox;
class FolderListBox;

// The program's own browse dialog for a folder, or a file inside a folder. There is one
// instance; OK, Cancel, Esc, Enter, a double-click on a file and the close box only hide it,
// so it keeps its folder, file, drive, prompt and title from one use to the next. Only a
// closing by the program (LoadedForms::unload at exit) closes it for good.
//
// One use:  FBrowse& b = FBrowse::Instance();
//           b.SetupBrowse(info, title, startPath, FBrowse::ebstFileOrFolder);
//           b.ShowModal(ownerWindow);
//           b.GetBrowseInfo(closeType, file, folder, drive);
class FBrowse : public QDialog {
    Q_OBJECT
public:
    // Browse types: any value other than ebstFolderOnly acts as ebstFileOrFolder.
    static constexpr int32_t ebstFileOrFolder = 0;
    static constexpr int32_t ebstFolderOnly = 1;
    // Close types.
    static constexpr int32_t bctOK = 0;
    static constexpr int32_t bctCancel = 1;

    // The one dialog, loaded by the first call on the program's current folder.
    static FBrowse& Instance();
    // The loaded dialog, or nullptr before the first use and after it was unloaded.
    static FBrowse* LoadedInstance();

    ~FBrowse() override;

    // A start path that cannot be shown opens the nearest folder above it that can;
    // an empty one leaves the dialog on the folder where it was left.
    void SetupBrowse(const QString& sInfo, const QString& sTitle, const QString& sStartPath, int32_t ebstType);
    // Shows the dialog modally over the owner (centred over it) and returns once it hides itself.
    void ShowModal(QWidget* owner);
    // The close type, then the chosen file (the folder and a closing separator when no file
    // is selected), the folder with its closing separator, and the drive as the list shows it.
    // A separator is added only where one is missing, so the root gives "/" and "/a.txt".
    void GetBrowseInfo(int32_t& bctCloseType, QString& sFile, QString& sFolder, QString& sDrive) const;

    // Test seam: when set, ShowModal shows the dialog without blocking, hands it to the
    // handler (which picks and presses OK or Cancel on the real controls) and returns.
    // A dialog the handler leaves open is closed as by its close box.
    using ModalHandler = std::function<void(FBrowse&)>;
    static void setModalHandler(ModalHandler handler);

public slots:
    void accept() override;
    void reject() override;
    // Hides without closing: a closed window loses its native window, and a key release still
    // on its way to that window (the one that pressed Esc) would then find nothing there.
    void done(int r) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    FBrowse();
    void plstFolders_Change();
    void dlstDrives_Change();
    void flstFiles_DblClick();

    QLabel* labInfo;
    FolderListBox* plstFolders;
    FileListBox* flstFiles;
    DriveListBox* dlstDrives;
    QFrame* frm3D;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    int32_t browseType_ = ebstFileOrFolder;
    int32_t closeType_ = bctOK;
    // The last folder shown on each volume, so that the drive list following the folder
    // list, or a drive picked again, returns to it instead of jumping to the volume's root.
    std::map<QString, QString> volumeFolders_;
};
