#pragma once
#include "dialogs/UnloadingDialog.h"

class QFrame;
class QLabel;
class QPushButton;
namespace platform {
class AutoSizeLabel;
class LineShape;
class RectangleShape;
}  // namespace platform

// The about box: title, version, revision and description from the version record, the main
// window's icon on both sides, and System Info and OK. While loaded it is CurrentForm; its
// unloading gives CurrentForm back to the window that was current before. Only OK closes it.
class stdFAbout : public UnloadingDialog {
    Q_OBJECT
public:
    stdFAbout();  // loads and fills the box
    ~stdFAbout() override;

    // Loads a fresh box and shows it modally without an owner; returns once it is unloaded.
    static void showModal();

    platform::RectangleShape* shpBorderOuter = nullptr;
    platform::RectangleShape* shpBorderMiddle = nullptr;
    platform::RectangleShape* shpBorderInner = nullptr;
    QLabel* imgLeftIcon = nullptr;
    QLabel* imgRightIcon = nullptr;
    QFrame* pbxTitVer = nullptr;
    QFrame* pbxTitVerInner = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    platform::AutoSizeLabel* lblCompatibility = nullptr;
    QLabel* lblDescription = nullptr;
    platform::LineShape* linSeparator = nullptr;
    QPushButton* cmdSysInfo = nullptr;
    QPushButton* cmdOK = nullptr;

private:
    void Form_Load();
    void Form_Unload() override;
    void CmdSysInfo_Click();
    void cmdOk_Click();
    QLabel* makeLabel(QWidget* parent, const char* name, const QRect& geometry, double points, const QString& caption);
};
