#pragma once
#include <QFrame>
#include <QPointer>
#include <QString>

class QLabel;

// The toolbar's floating tooltip: light yellow, borderless but for a thin line, disabled so it
// takes no input, and never activated, so the focused window keeps the focus. There is at most
// one; instance() loads it hidden on first use and HideToolTip unloads it again.
class FToolTip : public QFrame {
    Q_OBJECT
public:
    static FToolTip& instance();
    // The loaded tooltip window, or nullptr when none is loaded.
    static FToolTip* loaded();

    ~FToolTip() override;

    // Sizes the window to the text, keeps it on the primary screen and shows it without
    // activating it. An empty text shows nothing.
    void ShowToolTip(const QString& sCaption);
    // Hides the window and unloads it; the next instance() loads a new one.
    void HideToolTip();

    QLabel* labToolTip = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    FToolTip();
    int labelLeft_ = 1;
    int labelTop_ = 1;
};
