#include "window/ProgressWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "cli/TerminalProgress.h"

namespace pkzip {

namespace {
constexpr int kWidth = 480;
constexpr int kMaxMessages = 500;  // beyond this the box only counts them
constexpr int kGap = 8;
constexpr int kFrameGuess = 32;  // title bar and borders, unknown before the first show
constexpr int kRoundShift = 24;
constexpr int kOutcomeLines = 3;  // the headline and the summary, which may take two
// The main window's outer size at 96 dpi: its fixed client area, menu bar and a frame.
constexpr QSize kWorkbenchFrame(645, 450);

void setElided(QLabel* label, const QString& text, Qt::TextElideMode mode)
{
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, mode, std::max(label->width(), 40)));
}

// Plain widgets tell assistive technology nothing of what they are for: the window would be a
// filler, the outcome a bare label. The role goes in a property read when the interface is made.
constexpr const char* kRoleProperty = "pkzipAccessibleRole";

QAccessibleInterface* accessibleWithRole(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), static_cast<QAccessible::Role>(role.toInt()));
}

void giveRole(QWidget* widget, QAccessible::Role role)
{
    static const bool installed = (QAccessible::installFactory(accessibleWithRole), true);
    (void)installed;
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}
}  // namespace

ProgressWindow::ProgressWindow(const RunState& state, const QString& archive, int autoCloseMs)
    : state_(state),
      archive_(archive),
      autoCloseMs_(autoCloseMs)
{
    giveRole(this, QAccessible::Window);
    setObjectName("pkzipWindow");
    setWindowTitle(QStringLiteral("PKZIP.EXE - ") + QFileInfo(archive).fileName());
    setAccessibleName(windowTitle());
    // While the work runs the window never takes the focus from what the user is doing.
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
    bar_->setAccessibleName(QStringLiteral("Progress"));
    bar_->setRange(0, 1000);
    bar_->setValue(0);
    bytesLabel_ = new QLabel;
    bytesLabel_->setObjectName("bytesLabel");

    messages_ = new QPlainTextEdit;
    messages_->setObjectName("messages");
    messages_->setAccessibleName(QStringLiteral("Messages"));
    messages_->setReadOnly(true);
    messages_->setFocusPolicy(Qt::NoFocus);
    messages_->setLineWrapMode(QPlainTextEdit::NoWrap);
    messages_->setPlaceholderText(QStringLiteral("No problems so far."));
    messages_->setFixedHeight(messages_->fontMetrics().lineSpacing() * 4 + 12);

    icon_ = new QLabel;
    icon_->setObjectName("outcomeNotice");
    // The sign of the outcome is, for a screen reader, the notice that the zip has ended.
    giveRole(icon_, QAccessible::Notification);
    icon_->setFixedSize(24, 24);
    outcome_ = new QLabel;
    outcome_->setObjectName("outcomeLabel");
    giveRole(outcome_, QAccessible::StatusBar);  // before the text: a label's text makes its interface
    outcome_->setText(QStringLiteral("Working..."));
    outcome_->setAccessibleName(outcome_->text());
    outcome_->setMinimumHeight(outcome_->fontMetrics().lineSpacing() * kOutcomeLines);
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
    setFixedSize(kWidth, sizeHint().height());

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &ProgressWindow::refresh);
    timer_->start(100);
    refresh();
}

QRect ProgressWindow::workbenchIn(const QRect& area)
{
    QRect r(QPoint(), kWorkbenchFrame);
    r.moveCenter(area.center());
    return r;
}

QPoint ProgressWindow::slotPosition(const QRect& area, const QRect& workbench, const QSize& frame, int slot)
{
    const int cellW = frame.width() + kGap, cellH = frame.height() + kGap;
    const int cols = std::max(1, (area.width() - kGap) / cellW);
    const int rows = std::max(1, (area.height() - kGap) / cellH);
    // Outermost cells touch the corners; those between share out the rest of the room.
    const int right = area.right() + 1 - kGap - frame.width(), left = area.left() + kGap;
    const int bottom = area.bottom() + 1 - kGap - frame.height(), top = area.top() + kGap;
    auto spread = [](int from, int to, int i, int n) { return n == 1 ? from : from - (from - to) * i / (n - 1); };
    // Touching its border or shadow hides nothing of it.
    const QRect body = workbench.adjusted(kGap, kGap, -kGap, -kGap);
    auto covered = [&](const QPoint& p) {
        const QRect shared = QRect(p, frame).intersected(body);
        return shared.isEmpty() ? 0LL : static_cast<long long>(shared.width()) * shared.height();
    };
    std::vector<std::pair<long long, QPoint>> cells;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            const QPoint p(spread(right, left, c, cols), spread(bottom, top, r, rows));
            cells.emplace_back(covered(p), p);
        }
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int n = static_cast<int>(cells.size());
    slot = std::max(0, slot);
    const int round = slot / n;
    const QPoint p = cells[static_cast<size_t>(slot % n)].second - QPoint(round, round) * kRoundShift;
    // A round that would leave the area comes back in from its other side; on a screen smaller
    // than a window the title bar stays reachable.
    auto within = [](int v, int low, int high) {
        if (high <= low)
            return low;
        const int span = high - low + 1;
        return low + ((v - low) % span + span) % span;
    };
    return {within(p.x(), area.left(), right), within(p.y(), area.top(), bottom)};
}

void ProgressWindow::placeAtSlot(int slot, const QString& screenName)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screenName.isEmpty()) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        const auto named
            = std::find_if(screens.begin(), screens.end(), [&](const QScreen* s) { return s->name() == screenName; });
        if (named != screens.end())
            screen = *named;
    }
    if (!screen)
        return;
    setScreen(screen);
    const QRect area = screen->availableGeometry();
    move(slotPosition(area, workbenchIn(area), size() + QSize(2, kFrameGuess), slot));
}

QStringList ProgressWindow::wrapWords(const QString& text, const QFontMetrics& metrics, int width, int maxLines)
{
    QStringList lines;
    if (maxLines < 1)
        return lines;
    const QString ellipsis(QChar(0x2026));
    QString line;
    for (QString word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > width)
            word = metrics.elidedText(word, Qt::ElideMiddle, width);
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || metrics.horizontalAdvance(joined) <= width) {
            line = joined;
            continue;
        }
        if (lines.size() + 1 == maxLines) {
            while (metrics.horizontalAdvance(line + ellipsis) > width) {
                const qsizetype blank = line.lastIndexOf(QLatin1Char(' '));
                if (blank < 0) {
                    line = metrics.elidedText(line, Qt::ElideMiddle, width - metrics.horizontalAdvance(ellipsis));
                    break;
                }
                line.truncate(blank);
            }
            lines << line + ellipsis;
            return lines;
        }
        lines << line;
        line = word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

void ProgressWindow::refresh()
{
    if (finishedShown_)
        return;
    const RunState::Snapshot s = state_.snapshot(messageCount_);
    const QFileInfo info(archive_);
    setElided(archiveLabel_, info.fileName(), Qt::ElideMiddle);
    setElided(folderLabel_, QFileInfo(info.absolutePath()).absoluteFilePath(), Qt::ElideMiddle);
    setElided(fileLabel_, QString::fromStdString(s.file), Qt::ElideMiddle);
    // The total grows while the listing goes on.
    const uint64_t total = std::max(s.total, s.done);
    bar_->setValue(total ? static_cast<int>(s.done * 1000 / total) : 0);
    bytesLabel_->setText(
        QString::fromStdString(TerminalProgress::sizeText(s.done) + " of " + TerminalProgress::sizeText(total)));
    for (const auto& m : s.messages) {
        if (messageCount_ < kMaxMessages)
            messages_->appendPlainText(QString::fromStdString(m));
        ++messageCount_;
    }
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
    default:
        return QStringLiteral("Failed: the archive was left as it was.");
    }
}

void ProgressWindow::showOutcome(const RunState::Snapshot& s)
{
    finishedShown_ = true;
    timer_->stop();
    if (messageCount_ > kMaxMessages)
        messages_->appendPlainText(QStringLiteral("... and %1 more").arg(messageCount_ - kMaxMessages));
    QString text = headline(s.exitCode);
    if (s.exitCode == kOk || s.exitCode == kWarnings) {
        bar_->setValue(bar_->maximum());
        if (!s.summary.empty())
            text += QLatin1Char('\n') + QString::fromStdString(s.summary);
    }
    fileLabel_->clear();
    if (s.exitCode != kOk)
        close_->show();  // problems stay on screen until the user has seen them
    // The window keeps its size, so the text is wrapped to the room beside the Close button (kept when hidden).
    const int room = width() - 2 * layout()->contentsMargins().left() - icon_->width() - close_->sizeHint().width()
        - 3 * std::max(0, layout()->spacing());
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    QStringList lines;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        // The headline leaves the summary at least a line.
        const int left = kOutcomeLines - static_cast<int>(lines.size() + paragraphs.size() - 1 - i);
        lines += wrapWords(paragraphs[i], outcome_->fontMetrics(), room, left);
    }
    outcome_->setText(lines.join(QLatin1Char('\n')));
    outcome_->setToolTip(text);
    // Read whole, as the tooltip has it: the lines on screen may end in an ellipsis.
    const QString spoken = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
    outcome_->setAccessibleName(spoken);
    icon_->setAccessibleName(spoken);
    announcement_ = spoken;
    const QStyle::StandardPixmap pixmap = s.exitCode == kOk ? QStyle::SP_MessageBoxInformation
        : s.exitCode == kWarnings                           ? QStyle::SP_MessageBoxWarning
                                                            : QStyle::SP_MessageBoxCritical;
    icon_->setPixmap(style()->standardIcon(pixmap).pixmap(24, 24));
    if (s.exitCode == kOk)
        QTimer::singleShot(autoCloseMs_, this, &QWidget::close);
    else
        acceptFocus();
    announceSoon();
}

void ProgressWindow::acceptFocus()
{
    // The window stays until the user closes it, so the keyboard must reach it: Alt+Tab and a
    // click now give it the focus (it still takes none by itself), and Close is a Tab stop.
    overrideWindowFlags(windowFlags() & ~Qt::WindowDoesNotAcceptFocus);
    if (QWindow* handle = windowHandle())
        handle->setFlags(windowFlags());
    if (messageCount_ > 0) {
        messages_->setFocusPolicy(Qt::StrongFocus);
        messages_->setTabChangesFocus(true);
        messages_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    close_->setFocusPolicy(Qt::StrongFocus);
    close_->setFocus();
}

void ProgressWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Most come here by Alt+Tab: show where the keyboard is, as a Tab would.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !close_->isHidden()) {
        setAttribute(Qt::WA_KeyboardFocusChange);
        update();
    }
}

void ProgressWindow::announceSoon()
{
    if (!isVisible()) {
        announcePending_ = true;  // shown later: announced then
        return;
    }
    announcePending_ = false;
    QTimer::singleShot(kAnnounceDelayMs, this, &ProgressWindow::announce);
}

void ProgressWindow::announce()
{
    if (announcement_.isEmpty())
        return;
    announced_ = announcement_;
    QAccessibleEvent named(outcome_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent said(this, announcement_);
    if (!close_->isHidden())
        said.setPoliteness(QAccessible::AnnouncementPoliteness::Assertive);
    QAccessible::updateAccessibility(&said);
#else
    // Without announcements a screen reader speaks a notification as it appears.
    QAccessibleEvent shown(icon_, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
#endif
}

void ProgressWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (finishedShown_ && !close_->isHidden())
        close_->setFocus();
    if (announcePending_)
        announceSoon();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace pkzip
