#pragma once
// The zipper's own small window: the archive, the file being packed, a progress
// bar in bytes and at the end the outcome. It only reads the RunState, so
// closing it leaves the work alone. It never takes the focus; a window that stays
// with a problem accepts it when the user gives it.
#include <QWidget>

#include "window/RunState.h"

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

    // Where the window of stack slot `slot` goes, as a frame of `frame` size inside `area` (the
    // screen less its panels) around `workbench`, the main window's frame: the cells of a grid
    // spread from the bottom-right corner to the top-left one, those covering the least of the
    // workbench first, else each column bottom up, the right one first. A full grid starts over
    // shifted up and left, so no window lies exactly on another.
    static QPoint slotPosition(const QRect& area, const QRect& workbench, const QSize& frame, int slot);
    // The main window's frame as it opens: centred in `area`.
    static QRect workbenchIn(const QRect& area);
    // Puts the window at its slot on the screen named `screenName`, or on the primary screen
    // when no screen has that name.
    void placeAtSlot(int slot, const QString& screenName = QString());
    // `text` in lines no wider than `width`, broken at blanks, at most `maxLines` of them; what
    // does not fit ends the last line with an ellipsis after a whole word, and a word wider than
    // a line loses its middle.
    static QStringList wrapWords(const QString& text, const QFontMetrics& metrics, int width, int maxLines);

    void refresh();
    bool finishedShown() const { return finishedShown_; }

    // How long after the window is shown the outcome is announced: a screen reader that has
    // not yet heard of the window would drop it.
    static constexpr int kAnnounceDelayMs = 400;
    // What was last announced to assistive technology; empty until the outcome was.
    const QString& announced() const { return announced_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showOutcome(const RunState::Snapshot& s);
    void acceptFocus();
    void announceSoon();
    void announce();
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
    bool announcePending_ = false;  // the outcome came before the window was shown
    QString announcement_;
    QString announced_;
};

}  // namespace pkzip
