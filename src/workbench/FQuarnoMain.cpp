#include "workbench/FQuarnoMain.h"

#include "common/stdBGenlCommon.h"
#include "dialogs/stdFAbout.h"
#include "platform/ClassicPalette.h"
#include "platform/HelpWindow.h"
#include "platform/LoadedForms.h"
#include "platform/MessageBox.h"
#include "platform/PictureBox.h"
#include "platform/Screen.h"
#include "platform/TwipLayout.h"
#include "settings/RowSettings.h"
#include "settings/SettingsEntries.h"
#include "settings/SettingsStore.h"
#include "toolbar/CActiveTB.h"
#include "workbench/EditCommands.h"
#include "workbench/MenuTitleAccessible.h"
#include "workbench/PathField.h"
#include "workbench/RowAccessible.h"
#include "workbench/cZip.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <utility>

using namespace stdBGenlCommon;
using namespace settingsEntries;
using twiplayout::place;

namespace {

// Also the location for failures in setupToolbar, as Load hands its own Guarded to it.
const QString kLoadLocation = QStringLiteral("FQuarnoMain.Form_Load");

void placeLabel(QLabel* l, double left, double top)
{
    // adjustSize measures the text in the label's present font, so a label with a font of its own
    // must have it set before it comes here, as the caption lambda in buildControls does.
    l->adjustSize();
    l->move(twiplayout::point(left, top));
}

QFont controlFont(double points)
{
    QFont f;
    // Qt tries the families in this order and takes the first one it finds, so the later names
    // matter only where the earlier ones are not installed.
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                   QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(points);
    return f;
}

// The two counts are declared apart. If only one were changed, the window's rows and the stored
// entries would no longer match, so the build stops here instead.
static_assert(FQuarnoMain::kRows == settingsEntries::kRowCount);

}  // namespace

QIcon FQuarnoMain::programIcon()
{
    QIcon icon;
    // One picture for each size lets Qt choose the nearest one for a caption, a task bar or a task
    // switcher instead of scaling a single picture.
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quarno-%1.png").arg(size), QSize(size, size));
    return icon;
}

FQuarnoMain::FQuarnoMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("FQuarnoMain"));
    setWindowTitle(QStringLiteral("Quarno"));
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setPalette(platform::classicPalette());
    // Set before buildControls, as the labels made there inherit this font and are measured with
    // it as they are placed.
    setFont(controlFont(8));
    buildMenus();
    buildControls();
    buildShortcuts();
}

// The counterpart of formLoaded in Load.
FQuarnoMain::~FQuarnoMain() { platform::LoadedForms::formUnloaded(this); }

cZip* FQuarnoMain::ZipRows(int row)
{
    // Rows count from 1, so slot 0 stays empty; at() throws for a number outside the array. The
    // object is made on first use and stays owned by ZipRows_: the returned pointer must not be
    // kept past Form_Unload, which resets the slots.
    auto& slot = ZipRows_.at(static_cast<size_t>(row));
    if (!slot)
        slot = std::make_unique<cZip>();
    return slot.get();
}

void FQuarnoMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menuBar"));
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnuEdit"));
    // The Edit menu has no handler of its own: its failures go to the event loop's location.
    auto add = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& key, auto slot,
                      const QString& location) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        // The member pointer and the location are captured by value because the lambda runs long
        // after buildMenus has returned.
        connect(a, &QAction::triggered, this,
                [this, slot, location] { guardedSlot(location, [&] { (this->*slot)(); }); });
        return a;
    };
    add(edit, "mnuCopy", QStringLiteral("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_Insert), &FQuarnoMain::EditCopy,
        eventLoopLocation());
    add(edit, "mnuPaste", QStringLiteral("&Paste"), QKeySequence(Qt::SHIFT | Qt::Key_Insert), &FQuarnoMain::EditPaste,
        eventLoopLocation());
    add(edit, "mnuDelete", QStringLiteral("&Delete"), QKeySequence(Qt::Key_Delete), &FQuarnoMain::EditDelete,
        eventLoopLocation());

    installMenuAccessibility();
    QMenu* help = bar->addMenu(QStringLiteral("&Help  "));
    help->setObjectName(QStringLiteral("mnuHelp"));
    add(help, "mnuAbout", QStringLiteral("&About Quarno"), QKeySequence(), &FQuarnoMain::ShowAboutForm_Click,
        QStringLiteral("FQuarnoMain.ShowAboutForm_Click"));
    add(help, "mnuContents", QStringLiteral("&Contents"), QKeySequence(), &FQuarnoMain::ShowContents_Click,
        QStringLiteral("FQuarnoMain.ShowContents_Click"));

    // An action placed straight in the bar, with no menu below it, so choosing the title itself
    // quits.
    QAction* exit = bar->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this,
            [this] { guardedSlot(QStringLiteral("FQuarnoMain.QuitProgram"), [this] { QuitProgram(); }); });
}

bool FQuarnoMain::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == pbActiveTB_ && atbActiveTB_)
        return forwardToToolbar(e);
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop) {
        if (handleDrag(watched, e))
            return true;
    }
    if (e->type() == QEvent::FocusIn && watched->parent() == pbScroll_) {
        // Only a focus that the keyboard moved: a click lands where the user can see.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::MouseFocusReason && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason
            && reason != Qt::MenuBarFocusReason) {
            for (int i = 1; i <= kRows; ++i) {
                const auto row = static_cast<size_t>(i);
                const RowControls& c = rows_[row];
                if (watched == c.tick || watched == c.source || watched == c.destination || watched == c.zip) {
                    guardedSlot(eventLoopLocation(), [&] { scrollRowIntoView(i); });
                    break;
                }
            }
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// Through the scroll bar, so the panel keeps the place its value gives it.
void FQuarnoMain::scrollRowIntoView(int row)
{
    const RowControls& r = rows_[static_cast<size_t>(row)];
    // The rectangle round all four controls, in the panel's coordinates. Adding the panel's y
    // below turns it into the frame's coordinates, which contentsRect also uses.
    QRect span;
    for (QWidget* c : std::initializer_list<QWidget*> {r.tick, r.source, r.destination, r.zip})
        span |= c->geometry();
    const QRect visible = pbOuter_->contentsRect();
    const int top = pbScroll_->y() + span.top();
    const int bottom = pbScroll_->y() + span.bottom();
    // Must stay equal to the 11 in vscrScroll_Change, or the row would end up in another place
    // than the one worked out here.
    constexpr int step = 11;  // pixels per unit of the scroll value
    int value = vscrScroll_->value();
    if (top < visible.top())
        value -= (visible.top() - top + step - 1) / step;
    else if (bottom > visible.bottom())
        value += (bottom - visible.bottom() + step - 1) / step;
    // A changed value emits valueChanged, and vscrScroll_Change then moves the panel. For a row
    // already in view the value stays the same, so there is no signal and no movement.
    vscrScroll_->setValue(std::clamp(value, vscrScroll_->minimum(), vscrScroll_->maximum()));
}

void FQuarnoMain::buildControls()
{
    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("centralWidget"));
    central_->setAutoFillBackground(true);
    setCentralWidget(central_);
    // The window's outer size is given for the area below the menu bar: the desktop's
    // window manager draws its own frame and caption around it.
    central_->setFixedSize(twiplayout::size(9588, 5796));

    pbActiveTB_ = new platform::PictureBox(central_);
    pbActiveTB_->setObjectName(QStringLiteral("pbActiveTB"));
    pbActiveTB_->setBackColor(platform::classicGrey());
    place(pbActiveTB_, 0, 0, 9588, 360);
    // Tab reaches the strip too, so its buttons can be used by keyboard.
    pbActiveTB_->setFocusPolicy(Qt::StrongFocus);
    pbActiveTB_->installEventFilter(this);

    pbSourceBitmaps_ = new platform::PictureBox(pbActiveTB_);
    pbSourceBitmaps_->setObjectName(QStringLiteral("pbSourceBitmaps"));
    place(pbSourceBitmaps_, 2664, 36, 960, 480);
    pbSourceBitmaps_->setAutoSize(true);
    pbSourceBitmaps_->setPicture(QImage(QStringLiteral(":/toolbar_strip.png")));
    // Only a store of pictures for the strip's buttons: never shown, never a focus target.
    pbSourceBitmaps_->setFocusPolicy(Qt::NoFocus);

    tmrCoolBar_ = new QTimer(this);
    tmrCoolBar_->setObjectName(QStringLiteral("tmrCoolBar"));
    tmrCoolBar_->setInterval(250);

    lblPkPath_ = new QLabel(QStringLiteral("Full Path to PKZIP.EXE:"), pbActiveTB_);
    lblPkPath_->setObjectName(QStringLiteral("lblPkPath"));
    placeLabel(lblPkPath_, 4068, 96);
    tbxPkPath_ = new PathField(pbActiveTB_);
    tbxPkPath_->setObjectName(QStringLiteral("tbxPkPath"));
    place(tbxPkPath_, 5808, 60, 3435, 285);
    tbxPkPath_->setAccessibleName(QStringLiteral("Full Path to PKZIP.EXE"));
    lblPkPath_->setBuddy(tbxPkPath_);
    // A wider font than the original's would run the caption into the field; keep a gap.
    const int gap = tbxPkPath_->x() - 4 - (lblPkPath_->x() + lblPkPath_->width());
    if (gap < 0)
        lblPkPath_->move(lblPkPath_->x() + gap, lblPkPath_->y());
    tbxPkPath_->installEventFilter(this);
    connect(tbxPkPath_, &PathField::lostFocus, this,
            [this] { guardedSlot(eventLoopLocation(), [this] { LastPathField_ = tbxPkPath_; }); });

    const QFont captionFont = controlFont(9.6);
    auto caption = [&](const char* name, const QString& text, double left) {
        auto* l = new QLabel(text, central_);
        l->setObjectName(QString::fromLatin1(name));
        l->setFont(captionFont);
        placeLabel(l, left, 552);
        return l;
    };
    lblSelect_ = caption("lblSelect", QStringLiteral("Select"), 84);
    lblSceFolder_ = caption("lblSceFolder", QStringLiteral("Source folder:"), 792);
    lblDestZip_ = caption("lblDestZip", QStringLiteral("Destination Zip:"), 4836);

    pbOuter_ = new QFrame(central_);
    pbOuter_->setObjectName(QStringLiteral("pbOuter"));
    pbOuter_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pbOuter_->setLineWidth(1);
    place(pbOuter_, 36, 828, 9528, 4920);
    const int inner = pbOuter_->frameWidth();

    vscrScroll_ = new QScrollBar(Qt::Vertical, pbOuter_);
    vscrScroll_->setObjectName(QStringLiteral("vscrScroll"));
    vscrScroll_->setRange(0, 13);
    vscrScroll_->setSingleStep(26);
    vscrScroll_->setPageStep(13);
    vscrScroll_->setAccessibleName(QStringLiteral("Rows"));
    vscrScroll_->setGeometry(twiplayout::rect(9228, 0, 252, 4872).translated(inner, inner));
    connect(vscrScroll_, &QScrollBar::valueChanged, this,
            [this](int value) { guardedSlot(eventLoopLocation(), [&] { vscrScroll_Change(value); }); });

    pbScroll_ = new QWidget(pbOuter_);
    pbScroll_->setObjectName(QStringLiteral("pbScroll"));
    pbScroll_->setAutoFillBackground(true);
    pbScroll_->setGeometry(twiplayout::rect(-24, 24, 9120, 6684).translated(inner, inner));
    vscrScroll_->raise();
    // Folders dropped between the fields, on a tick box or a Zip button fill the rows.
    pbScroll_->setAcceptDrops(true);
    pbScroll_->installEventFilter(this);
    pbOuter_->setAcceptDrops(true);
    pbOuter_->installEventFilter(this);

    for (int i = 1; i <= kRows; ++i) {
        rows_[static_cast<size_t>(i)] = buildRow(pbScroll_, i);
        wireRow(i);
    }
    tbxPkPath_->setProperty("controlName", QStringLiteral("tbxPkPath"));
    // Fixed border: the window keeps the size of its menu bar and row area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void FQuarnoMain::wireRow(int i)
{
    const RowControls& row = rows_[static_cast<size_t>(i)];
    for (QWidget* c : std::initializer_list<QWidget*> {row.tick, row.source, row.destination, row.zip}) {
        c->installEventFilter(this);
        attachRowAccessibility(c, pbOuter_);
    }
    connect(row.zip, &QPushButton::clicked, this,
            [this, i] { guardedSlot(QStringLiteral("FQuarnoMain.cmdZip_Click"), [&] { cmdZip_Click(i); }); });
    // The focus tracking has no handler of its own.
    PathField* src = row.source;
    PathField* dst = row.destination;
    connect(src, &PathField::lostFocus, this, [this, src, i] {
        guardedSlot(eventLoopLocation(), [&] {
            LastPathField_ = src;
            saveRow(i, {.source = [src] { return src->text(); }}, RowSettings::unguarded);
        });
    });
    connect(dst, &PathField::lostFocus, this, [this, dst, i] {
        guardedSlot(eventLoopLocation(), [&] {
            LastPathField_ = dst;
            saveRow(i, {.destination = [dst] { return dst->text(); }}, RowSettings::unguarded);
        });
    });
}

void FQuarnoMain::saveRow(int row, const RowParts& parts, const RowSettings::Step& step) const
{
    RowSettings(App().title, static_cast<int16_t>(row)).save(parts, step);
}

bool FQuarnoMain::Load()
{
    loading_ = true;
    struct LoadingEnds {
        bool& flag;
        ~LoadingEnds() { flag = false; }
    } loadingEnds {loading_};
    Guarded g(kLoadLocation);
    g.step([&] {
        MainForm = this;
        CurrentForm = this;
        platform::LoadedForms::formLoaded(this);
    });
    bool refused = false;
    g.step([&] {
        const QSizeF screen = platform::screenSizeTwips();
        refused = screen.width() < 9600 || screen.height() < 7200;
    });
    if (refused) {
        g.step([] {
            platform::ShowMessage(QStringLiteral("Quarno is not optimized for use at 640x480 display resolution.  "
                                                 "Please run Quarno at 800x600 or above."),
                                  platform::MsgLook::Information);
        });
        close();
        return false;
    }
    setupToolbar(g);
    g.step([&] {
        const QSizeF screen = platform::screenSizeTwips();
        // Before its first layout a window has Qt's default size, not its own.
        layout()->activate();
        const QSize own = frameGeometry().size();
        const long long left = platform::roundHalfEven(screen.width() - platform::pixelsToTwips(own.width())) / 2;
        const long long top = platform::roundHalfEven(screen.height() - platform::pixelsToTwips(own.height())) / 2;
        move(twiplayout::point(static_cast<double>(left), static_cast<double>(top)));
    });
    InitCommon();
    // A store that cannot be saved (a kiosk's read-only folder) is said once; the run then keeps
    // every change in memory instead of failing at each one.
    g.step([&] {
        const QString why = settings::checkSettingsSavable(App().title);
        if (!why.isEmpty())
            platform::ShowMessage(QStringLiteral("Quarno cannot save its settings: %1.\r\n\r\nThe rows can be "
                                                 "changed and zipped as usual, but no change is kept after "
                                                 "Quarno closes.")
                                      .arg(why),
                                  platform::MsgLook::Exclamation);
    });
    // Damaged lines of the store are told once; the rows and ticks around them are restored.
    g.step([&] { settings::checkSettingsStore(App().title); });
    // A session that ends while a message of this loop is up cuts the loop short: the row
    // being restored then and the rows after it are neither restored nor saved.
    for (int i = 1; i <= kRows && !sessionEnding_; ++i) {
        g.step([&] {
            ZipRows(i)->InitializeCtrlRow(tbxSourcePath(i), tbxDestPath(i), App().title, static_cast<int16_t>(i));
        });
        if (!sessionEnding_)
            g.step([&] { ckbxDoZip(i)->setCheckState(RowSettings(App().title, static_cast<int16_t>(i)).loadTick()); });
        if (!sessionEnding_)
            restoredRows_ = i;
    }
    if (sessionEnding_) {
        loading_ = false;
        close();
        return !platform::programEnded();
    }
    g.step([&] { tbxPkPath_->setText(settings::GetSetting(App().title, kZipperSection, kZipperKey)); });
    g.step([&] {
        show();
        activateWindow();
        // No path field holds the focus at first, so Browse asks for one until a field is used.
        pbActiveTB_->setFocus();
    });
    if ((!pendingPaths_.isEmpty() || !pendingRefused_.isEmpty()) && !platform::programEnded() && isVisible()) {
        loading_ = false;
        const QStringList waiting = std::exchange(pendingPaths_, {});
        const QStringList notTaken = std::exchange(pendingRefused_, {});
        OpenPaths(waiting, notTaken);
    }
    return !platform::programEnded();
}

void FQuarnoMain::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // The event also comes when the window loses activation, hence the isActiveWindow test.
    // Without the test of shutDown_, an activation during the close could show the window again.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && !shutDown_) {
        Guarded g(QStringLiteral("FQuarnoMain.Form_Activate"));
        g.step([&] { show(); });
        g.step([&] { activateWindow(); });
    }
}

void FQuarnoMain::BringToFront()
{
    Guarded g(QStringLiteral("FQuarnoMain.BringToFront"));
    // Qt counts a minimized window as visible, so it passes this test and is restored below.
    if (loading_ || shutDown_ || !isVisible())
        return;
    g.step([&] {
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    });
}

void FQuarnoMain::vscrScroll_Change(int value)
{
    const auto v = static_cast<int16_t>(value);
    // The panel moves by the difference from the last value, against the bar's direction: going
    // from 2 to 5 moves it up 33 pixels, and going back moves it down 33. LastScrollValue must
    // therefore always match the panel's place, so nothing else may move the panel vertically.
    if (v > LastScrollValue)
        pbScroll_->move(pbScroll_->x(), pbScroll_->y() - 11 * (v - LastScrollValue));
    else
        pbScroll_->move(pbScroll_->x(), pbScroll_->y() + 11 * (LastScrollValue - v));
    LastScrollValue = v;
}

void FQuarnoMain::cmdZip_Click(int row)
{
    Guarded g(QStringLiteral("FQuarnoMain.cmdZip_Click"));
    g.step([&] { zipRow(row); });
}

// Each zip is given a copy of the field: Zip may put the default location into it, which is
// stored but never shown, so the field keeps what the user typed.
void FQuarnoMain::zipRow(int row)
{
    QString zipper = tbxPkPath_->text();
    ZipRows(row)->Zip(zipper);
}

// The focused widget does the copying itself, as if Ctrl+C had been typed in it, so the window
// needs no knowledge of what is selected.
void FQuarnoMain::EditCopy() { sendKeystrokeToFocus(Qt::Key_C, Qt::ControlModifier); }

void FQuarnoMain::EditPaste() { sendKeystrokeToFocus(Qt::Key_V, Qt::ControlModifier); }

// The cast gives null when the focus is on something other than a line edit, or nowhere, and
// deleteAtCursor then does nothing.
void FQuarnoMain::EditDelete() { deleteAtCursor(qobject_cast<QLineEdit*>(QApplication::focusWidget())); }

void FQuarnoMain::ShowContents_Click()
{
    Guarded g(QStringLiteral("FQuarnoMain.ShowContents_Click"));
    // Form_Unload sends HELP_QUIT for the same help file when the window closes.
    g.step([&] { platform::WinHelp(this, platform::defaultHelpFile(), platform::HELP_CONTENTS, 0); });
}

void FQuarnoMain::ShowAboutForm_Click()
{
    Guarded g(QStringLiteral("FQuarnoMain.ShowAboutForm_Click"));
    g.step([] { stdFAbout::showModal(); });
}

void FQuarnoMain::QuitProgram()
{
    Guarded g(QStringLiteral("FQuarnoMain.QuitProgram"));
    // No row is saved here: that is the work of Form_Unload, which runs from the window's
    // closeEvent.
    g.step([] { UnloadAllForms(); });
}
