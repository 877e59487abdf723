#pragma once
#include <QDialog>

class QPushButton;

// A dialog shown modally without an owner and unloaded, not hidden, when it closes: its own
// unloading steps run once, whichever way it closes. Escape clicks its cancel button; without
// one, Escape closes nothing.
class UnloadingDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    // Shows a freshly loaded dialog modally; returns once it is unloaded.
    static void runModal(UnloadingDialog* form);
    // The dialog's own unloading steps.
    virtual void Form_Unload() {}
    void setCancelButton(QPushButton* button) { cancelButton_ = button; }

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool unloaded_ = false;
    QPushButton* cancelButton_ = nullptr;
};
