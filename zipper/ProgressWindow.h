#pragma once
// The zipper's own small window: the archive, the file being packed, a progress
// bar in bytes and at the end the outcome. It only reads the RunState, so
// closing it leaves the work alone; it never takes the focus.
#include <QWidget>

#include "RunState.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace pkzip {

class ProgressWindow : public QWidget {
public:
    // `autoCloseMs`: how long the outcome of a clean run stays before the window closes.
    ProgressWindow(const RunState& state, const QString& archive, int autoCloseMs = 3000);

    // Where the window of stack slot `slot` goes, as a frame of `frame` size on `screen`:
    // columns from the right edge down, then to the left; a full screen starts
    // over with an offset so no window lies exactly on another.
    static QPoint slotPosition(const QRect& screen, const QSize& frame, int slot);
    // Puts the window at its slot on the primary screen.
    void placeAtSlot(int slot);

    void refresh();
    bool finishedShown() const { return finishedShown_; }

private:
    void showOutcome(const RunState::Snapshot& s);
    static QString headline(int exitCode);

    const RunState& state_;
    QString archive_;
    int autoCloseMs_;
    QLabel* archiveLabel_;
    QLabel* folderLabel_;
    QLabel* fileLabel_;
    QProgressBar* bar_;
    QLabel* bytesLabel_;
    QPlainTextEdit* messages_;
    QLabel* icon_;
    QLabel* outcome_;
    QPushButton* close_;
    QTimer* timer_;
    size_t messageCount_ = 0;
    bool finishedShown_ = false;
};

}  // namespace pkzip
