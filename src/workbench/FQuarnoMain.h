#pragma once
#include "settings/RowSettings.h"
#include "workbench/RowBuilder.h"

#include <QIcon>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;
class QWidget;
class PathField;
class QMimeData;
class cZip;
namespace openedPaths {
struct Dropped;
}
class CActiveTB;
namespace platform {
class PictureBox;
}
namespace stdBGenlCommon {
class Guarded;
}

// The main window: twenty zip rows, the zipper field, the toolbar strip and the menus.
class FQuarnoMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kRows = 20;

    explicit FQuarnoMain(QWidget* parent = nullptr);
    ~FQuarnoMain() override;

    static QIcon programIcon();

    // Startup: false when the program ended during it (a refused screen, a session end).
    bool Load();

    // The session is ending: the shutdown runs now, or as soon as the startup or a modal
    // dialog has returned, without waiting for anyone to answer a message.
    void EndSession();
    // The process is ending without a shutdown (the display went away): keeps the rows as the
    // shutdown would, the text being typed included, touching nothing on screen; a failure
    // goes to standard error, as no message can be shown any more.
    void SaveRowsBeforeExit();
    // Another start asked for this window: show it over the others and give it the focus
    // (still loading, it shows itself when done).
    void BringToFront();
    // Folders and files from outside (the command line, a second start): each fills the next
    // empty row from the first down, ticked; whatever is not added is named in one message,
    // with the lines of `refused` (what the start could not even take as a path). While the
    // window loads they wait until it is shown.
    void OpenPaths(const QStringList& paths, const QStringList& refused = {});

    // Row controls by row number 1..20.
    QCheckBox* ckbxDoZip(int row) const { return rows_.at(static_cast<size_t>(row)).tick; }
    PathField* tbxSourcePath(int row) const { return rows_.at(static_cast<size_t>(row)).source; }
    PathField* tbxDestPath(int row) const { return rows_.at(static_cast<size_t>(row)).destination; }
    QPushButton* cmdZip(int row) const { return rows_.at(static_cast<size_t>(row)).zip; }
    cZip* ZipRows(int row);

    PathField* tbxPkPath() const { return tbxPkPath_; }
    platform::PictureBox* pbActiveTB() const { return pbActiveTB_; }
    CActiveTB* atbActiveTB() const { return atbActiveTB_.get(); }
    QWidget* pbScroll() const { return pbScroll_; }
    QScrollBar* vscrScroll() const { return vscrScroll_; }
    QLineEdit* LastPathField() const { return LastPathField_; }

    // Toolbar commands.
    void SelectAll();
    void DeselectAll();
    void ZipSelected();
    void Browse();

    // Edit menu.
    void EditCopy();
    void EditPaste();
    void EditDelete();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void buildControls();
    void wireRow(int row);
    void buildMenus();
    void buildShortcuts();
    void scrollRowIntoView(int row);
    // Steps of Load, reported under its location.
    void setupToolbar(stdBGenlCommon::Guarded& load);
    bool forwardToToolbar(QEvent* e);
    void Form_Unload();
    void closeWhenIdle(int tries);
    void cmdZip_Click(int row);
    void zipRow(int row);
    void vscrScroll_Change(int value);
    void ShowContents_Click();
    void ShowAboutForm_Click();
    void QuitProgram();
    void atbActiveTB_Click(int32_t& Index);
    // A toolbar command as its shortcut runs it: the strip holds the focus meanwhile, so the
    // path field being left is the one Browse fills.
    void runToolbarCommand(int32_t index);

    // Drops from a file manager: onto a field, or onto the rows.
    bool takesDrops() const;
    bool handleDrag(QObject* watched, QEvent* e);
    int rowOfField(const QObject* field) const;
    int rowAtPanelY(int y) const;
    bool rowIsEmpty(int row) const;
    void saveRow(int row, const RowParts& parts, const RowSettings::Step& step) const;
    // These return the one message to show afterwards, or empty.
    QString dropOntoField(PathField* field, const openedPaths::Dropped& dropped);
    QString fillRows(const QStringList& paths, const QStringList& refusedBefore, int fromRow);

    std::array<RowControls, kRows + 1> rows_ {};
    std::array<std::unique_ptr<cZip>, kRows + 1> ZipRows_;

    QWidget* central_ = nullptr;
    platform::PictureBox* pbActiveTB_ = nullptr;
    std::unique_ptr<CActiveTB> atbActiveTB_;
    QLabel* lblPkPath_ = nullptr;
    PathField* tbxPkPath_ = nullptr;
    platform::PictureBox* pbSourceBitmaps_ = nullptr;
    QTimer* tmrCoolBar_ = nullptr;
    QLabel* lblSelect_ = nullptr;
    QLabel* lblSceFolder_ = nullptr;
    QLabel* lblDestZip_ = nullptr;
    QFrame* pbOuter_ = nullptr;
    QScrollBar* vscrScroll_ = nullptr;
    QWidget* pbScroll_ = nullptr;

    QPointer<QLineEdit> LastPathField_;
    QStringList pendingPaths_;
    QStringList pendingRefused_;
    int16_t LastScrollValue = 0;
    // Rows 1..restoredRows_ were restored whole; only those are saved at shutdown.
    int restoredRows_ = 0;
    bool loading_ = false;
    bool sessionEnding_ = false;
    bool shutDown_ = false;
};
