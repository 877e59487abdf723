#pragma once
#include "dialogs/UnloadingDialog.h"

#include <QString>

class QPushButton;
namespace platform {
class AutoSizeLabel;
}

// The "System Information" window: captions on the left, the shared probe's values on the
// right. Constructing it loads and fills it; OK, Enter, Escape or the close box unload it, so
// every opening shows the figures of that moment.
class stdFSysInfo : public UnloadingDialog {
    Q_OBJECT
public:
    stdFSysInfo();
    ~stdFSysInfo() override;

    // Loads a fresh window and shows it modally without an owner; returns once it is unloaded.
    static void showModal();

    platform::AutoSizeLabel* lblTitles = nullptr;
    platform::AutoSizeLabel* lblData = nullptr;
    QPushButton* cmdOk = nullptr;

private:
    void Form_Load();
    QString ShowSystem();
    void fitValuesColumn();
    void cmdOk_Click();
};
