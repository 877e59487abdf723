/*
 * Shows the progress and outcome of a run in a small window of fixed size that does not take the
 * keyboard focus. A timer calls refresh(), which takes a snapshot of the shared run state and
 * brings labels, bar and messages up to date. The first snapshot marked finished leads to
 * showOutcome(), which stops the timer and freezes the display. After success the window closes by
 * itself; after warnings or errors it offers a Close button instead. placeAtSlot() puts windows
 * side by side by slot number.
 */
#include "ProgressWindow.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Errors.h"
#include "TerminalProgress.h"

namespace pkzip {

namespace {
constexpr int kWidth = 480;
constexpr int kMaxMessages = 500;  // beyond this the box only counts them
constexpr int kGap = 8;
constexpr int kFrameGuess = 32;  // title bar and borders, unknown before the first show

// The full text goes into the tooltip, as the label may show it shortened. The minimum of 40
// pixels keeps a very narrow label from cutting the text away entirely.
void setElided(QLabel* label, const QString& text, Qt::TextElideMode mode)
{
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, mode, std::max(label->width(), 40)));
}
}  // namespace

ProgressWindow::ProgressWindow(const RunState& state, const QString& archive, int autoCloseMs)
    : state_(state),
      archive_(archive),
      autoCloseMs_(autoCloseMs)
{
    setObjectName("pkzipWindow");
    setWindowTitle(QStringLiteral("PKZIP.EXE - ") + QFileInfo(archive).fileName());
    // Together with the two settings below, this keeps the window from taking keyboard input away
    // from the program the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);

    auto* form = new QFormLayout;
    archiveLabel_ = new QLabel;
    archiveLabel_->setObjectName("archiveLabel");
    QFont bold = archiveLabel_->font();
    bold.setBold(true);
    archiveLabel_->setFont(bold);
    folderLabel_ = new QLabel;
    folderLabel_->setObjectName("folderLabel");
    fileLabel_ = new QLabel;
    fileLabel_->setObjectName("fileLabel");
    form->addRow(QStringLiteral("Archive:"), archiveLabel_);
    form->addRow(QStringLiteral("In:"), folderLabel_);
    form->addRow(QStringLiteral("Packing:"), fileLabel_);

    bar_ = new QProgressBar;
    bar_->setObjectName("progressBar");
    // Counts in thousandths, because byte totals can exceed the int range of the bar.
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    bytesLabel_ = new QLabel;
    bytesLabel_->setObjectName("bytesLabel");

    messages_ = new QPlainTextEdit;
    messages_->setObjectName("messages");
    messages_->setReadOnly(true);
    messages_->setFocusPolicy(Qt::NoFocus);
    messages_->setLineWrapMode(QPlainTextEdit::NoWrap);
    messages_->setPlaceholderText(QStringLiteral("No problems so far."));
    messages_->setFixedHeight(messages_->fontMetrics().lineSpacing() * 4 + 12);

    icon_ = new QLabel;
    icon_->setFixedSize(24, 24);
    outcome_ = new QLabel(QStringLiteral("Working..."));
    outcome_->setObjectName("outcomeLabel");
    outcome_->setMinimumHeight(outcome_->fontMetrics().lineSpacing() * 2);  // headline and summary
    close_ = new QPushButton(QStringLiteral("Close"));
    close_->setObjectName("closeButton");
    close_->setFocusPolicy(Qt::NoFocus);
    QSizePolicy keepRoom = close_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);  // the window keeps one size: its neighbours in the stack stay clear
    close_->setSizePolicy(keepRoom);
    close_->hide();
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(icon_);
    bottom->addWidget(outcome_, 1);
    bottom->addWidget(close_);

    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(bar_);
    top->addWidget(bytesLabel_);
    top->addWidget(messages_);
    top->addLayout(bottom);

    setFixedWidth(kWidth);
    adjustSize();
    // Comes after the layout is complete, so that the height takes in all rows, including the room
    // of the hidden button.
    setFixedSize(kWidth, sizeHint().height());

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &ProgressWindow::refresh);
    timer_->start(100);
    // Fills the labels at once instead of leaving them empty until the first tick.
    refresh();
}

// Fills columns from top to bottom, starting at the right edge. On a 1920 x 1080 screen at 0,0 a
// frame of 482 x 332 gives 3 rows and 3 columns. Slot 0 lands at 1430,8 and slot 4, second in the
// second column, at 940,348. Slot 9 starts a new layer over slot 0, shifted by 24 pixels to
// 1406,32.
QPoint ProgressWindow::slotPosition(const QRect& screen, const QSize& frame, int slot)
{
    const int cellW = frame.width() + kGap, cellH = frame.height() + kGap;
    // At least one row and one column, or a screen smaller than the frame would lead to a division
    // by zero below.
    const int rows = std::max(1, (screen.height() - kGap) / cellH);
    const int cols = std::max(1, (screen.width() - kGap) / cellW);
    const int perScreen = rows * cols;
    const int k = slot % perScreen, layer = slot / perScreen;
    const int col = k / rows, row = k % rows;
    const int x = screen.right() + 1 - kGap - (col + 1) * frame.width() - col * kGap - layer * 24;
    const int y = screen.top() + kGap + row * cellH + layer * 24;
    // Deep layers are held at the left and bottom edges. If the frame is taller than the screen,
    // its top stays visible.
    return {std::max(screen.left(), x), std::min(y, std::max(screen.top(), screen.bottom() + 1 - frame.height()))};
}

void ProgressWindow::placeAtSlot(int slot)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Adds the guessed borders to the bare window size, so that stacked windows do not overlap by
    // their title bars.
    move(slotPosition(screen->availableGeometry(), size() + QSize(2, kFrameGuess), slot));
}

void ProgressWindow::refresh()
{
    // The outcome is final: a later call must not overwrite it with progress figures.
    if (finishedShown_)
        return;
    const RunState::Snapshot s = state_.snapshot(messageCount_);
    const QFileInfo info(archive_);
    setElided(archiveLabel_, info.fileName(), Qt::ElideMiddle);
    setElided(folderLabel_, QFileInfo(info.absolutePath()).absoluteFilePath(), Qt::ElideMiddle);
    setElided(fileLabel_, QString::fromStdString(s.file), Qt::ElideMiddle);
    // The total grows while the listing goes on.
    const uint64_t total = std::max(s.total, s.done);
    // Multiplies before dividing, as whole numbers would otherwise give 0 until the end: 3 of 4
    // bytes make 750. A total of 0 leaves the bar empty.
    bar_->setValue(total ? static_cast<int>(s.done * 1000 / total) : 0);
    bytesLabel_->setText(
        QString::fromStdString(TerminalProgress::sizeText(s.done) + " of " + TerminalProgress::sizeText(total)));
    for (const auto& m : s.messages) {
        if (messageCount_ < kMaxMessages)
            messages_->appendPlainText(QString::fromStdString(m));
        // Counts the messages not shown too, since this number goes to the next snapshot() and
        // yields the "more" count at the end.
        ++messageCount_;
    }
    // Comes after the messages are appended, so that the closing line with the count stands below
    // them.
    if (s.finished)
        showOutcome(s);
}

QString ProgressWindow::headline(int exitCode)
{
    switch (exitCode) {
    case kOk:
        return QStringLiteral("Done.");
    case kWarnings:
        return QStringLiteral("Done, with warnings (see above).");
    case kBadOptions:
        return QStringLiteral("Failed: bad options.");
    case kNothingMatched:
        return QStringLiteral("Nothing matched: no archive was written.");
    case kNoDestFolder:
        return QStringLiteral("Failed: the destination folder does not exist.");
    case kDestIsFolder:
        return QStringLiteral("Failed: the destination is a folder.");
    case kNotAZip:
        return QStringLiteral("Not a ZIP archive: left untouched.");
    case kDiskFull:
        return QStringLiteral("Disk full: the archive was left as it was.");
    case kNoPermission:
        return QStringLiteral("Failed: no permission to write the archive; left untouched.");
    case kChangedMeanwhile:
        return QStringLiteral("Failed: another program changed the archive meanwhile; its version was kept.");
    // Takes in the codes without a text of their own, such as kError.
    default:
        return QStringLiteral("Failed: the archive was left as it was.");
    }
}

void ProgressWindow::showOutcome(const RunState::Snapshot& s)
{
    finishedShown_ = true;
    timer_->stop();
    // With 503 messages, 500 are in the box and the line says "... and 3 more".
    if (messageCount_ > kMaxMessages)
        messages_->appendPlainText(QStringLiteral("... and %1 more").arg(messageCount_ - kMaxMessages));
    QString text = headline(s.exitCode);
    if (s.exitCode == kOk || s.exitCode == kWarnings) {
        // Fills the bar even if the bytes done fell short of the total.
        bar_->setValue(bar_->maximum());
        if (!s.summary.empty())
            text += QLatin1Char('\n') + QString::fromStdString(s.summary);
    }
    fileLabel_->clear();
    if (s.exitCode != kOk)
        close_->show();  // problems stay on screen until the user has seen them
    // The window keeps its size, so each line is cut to the room beside the Close button (kept when hidden).
    const int room = width() - 2 * layout()->contentsMargins().left() - icon_->width() - close_->sizeHint().width()
        - 3 * std::max(0, layout()->spacing());
    QStringList lines = text.split(QLatin1Char('\n'));
    // Headline and summary are cut separately, so a long summary does not cost the headline its
    // end. The tooltip keeps the whole text.
    for (QString& line : lines)
        line = outcome_->fontMetrics().elidedText(line, Qt::ElideRight, room);
    outcome_->setText(lines.join(QLatin1Char('\n')));
    outcome_->setToolTip(text);
    const QStyle::StandardPixmap pixmap = s.exitCode == kOk ? QStyle::SP_MessageBoxInformation
        : s.exitCode == kWarnings                           ? QStyle::SP_MessageBoxWarning
                                                            : QStyle::SP_MessageBoxCritical;
    icon_->setPixmap(style()->standardIcon(pixmap).pixmap(24, 24));
    // Bound to this window, so the timer does nothing if the window is destroyed earlier.
    if (s.exitCode == kOk)
        QTimer::singleShot(autoCloseMs_, this, &QWidget::close);
}

}  // namespace pkzip
