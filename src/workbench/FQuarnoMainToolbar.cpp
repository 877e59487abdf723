// The main window's toolbar: the owner-drawn strip's buttons and their tooltips, the events
// and keys that reach it, and the four commands its buttons call.
#include "workbench/FQuarnoMain.h"

#include "common/stdBGenlCommon.h"
#include "platform/MessageBox.h"
#include "platform/PictureBox.h"
#include "toolbar/CActiveTB.h"
#include "toolbar/CActiveTBAccessible.h"
#include "workbench/BrowseCommand.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QTimer>

#include <array>
#include <utility>

using namespace stdBGenlCommon;

void FQuarnoMain::setupToolbar(Guarded& load)
{
    load.step([&] {
        atbActiveTB_ = std::make_unique<CActiveTB>();
        // Guarded here too: a press by assistive technology arrives without the forwarding.
        atbActiveTB_->setClickHandler(
            [this](int32_t& Index) { guardedSlot(eventLoopLocation(), [&] { atbActiveTB_Click(Index); }); });
        // The strip's events go to the toolbar object. Neither the forwarding nor the toolbar
        // (nor the Click handler it calls) has a handler of its own, so failures are caught
        // here under the event loop's location, before they could cross the connection.
        CActiveTB* tb = atbActiveTB_.get();
        connect(pbActiveTB_, &platform::PictureBox::mouseDown, this, [tb](int b, int sh, float x, float y) {
            guardedSlot(eventLoopLocation(), [&] { tb->MouseDownEvent(b, sh, x, y); });
        });
        connect(pbActiveTB_, &platform::PictureBox::mouseMove, this, [tb](int b, int sh, float x, float y) {
            guardedSlot(eventLoopLocation(), [&] { tb->MouseMoveEvent(b, sh, x, y); });
        });
        connect(pbActiveTB_, &platform::PictureBox::mouseUp, this, [tb](int b, int sh, float x, float y) {
            guardedSlot(eventLoopLocation(), [&] { tb->MouseUpEvent(b, sh, x, y); });
        });
        connect(pbActiveTB_, &platform::PictureBox::resized, this,
                [tb] { guardedSlot(eventLoopLocation(), [&] { tb->ResizeEvent(); }); });
        connect(tmrCoolBar_, &QTimer::timeout, this,
                [tb] { guardedSlot(eventLoopLocation(), [&] { tb->TimerEvent(); }); });
        atbActiveTB_->Create(*pbActiveTB_, *pbSourceBitmaps_, *tmrCoolBar_);
        // A press by assistive technology acts as the button's shortcut does.
        toolbaraccessible::setPressHandler(
            *atbActiveTB_, [this](int index) { guardedSlot(eventLoopLocation(), [&] { runToolbarCommand(index); }); });
    });
    load.step([&] {
        for (const char* tip : {" Select All ", " Deselect All ", " Zip Selected ", " Browse "})
            atbActiveTB_->AddButton(QString(), QString::fromLatin1(tip));
    });
    load.step([&] {
        atbActiveTB_->EdgeStyle(1);
        atbActiveTB_->ShowText(false);
        atbActiveTB_->Refresh();
    });
}

void FQuarnoMain::atbActiveTB_Click(int32_t& Index)
{
    switch (Index) {
    case 1:
        SelectAll();
        break;
    case 2:
        DeselectAll();
        break;
    case 3:
        ZipSelected();
        break;
    case 4:
        Browse();
        break;
    default:
        break;
    }
}

void FQuarnoMain::Browse() { browseForField(LastPathField_, this); }

// The four toolbar commands by key. None of them means anything to a text field, a tick box or
// the Edit menu, so Ctrl+A, Ctrl+Z and the other editing keys stay the fields' own. A shortcut
// acts as a press on the strip does: the strip takes the focus first, so the path field being
// left is remembered (and Browse fills it), then the focus goes back where it was.
void FQuarnoMain::buildShortcuts()
{
    const std::array<std::pair<int32_t, QList<QKeySequence>>, 4> keys {{
        {1, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)}},
        {2, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}},
        {3, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}},
        {4, {QKeySequence(Qt::CTRL | Qt::Key_O)}},
    }};
    for (const auto& [index, sequences] : keys) {
        auto* a = new QAction(this);
        a->setObjectName(QStringLiteral("actToolbar%1").arg(index));
        a->setShortcuts(sequences);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this,
                [this, index] { guardedSlot(eventLoopLocation(), [&] { runToolbarCommand(index); }); });
    }
}

void FQuarnoMain::runToolbarCommand(int32_t index)
{
    // Away and back as for a popup, so a text field keeps its cursor and selection.
    QPointer<QWidget> before = QApplication::focusWidget();
    pbActiveTB_->setFocus(Qt::PopupFocusReason);
    int32_t Index = index;
    atbActiveTB_Click(Index);
    if (before && before != pbActiveTB_ && before->window() == this && !shutDown_)
        before->setFocus(Qt::PopupFocusReason);
}

// The strip's focus and keys go to the toolbar object, which has no handler of its own.
bool FQuarnoMain::forwardToToolbar(QEvent* e)
{
    CActiveTB* tb = atbActiveTB_.get();
    bool used = false;
    switch (e->type()) {
    case QEvent::FocusIn:
        guardedSlot(eventLoopLocation(), [&] { tb->FocusInEvent(static_cast<QFocusEvent*>(e)->reason()); });
        break;
    case QEvent::FocusOut:
        guardedSlot(eventLoopLocation(), [&] { tb->FocusOutEvent(static_cast<QFocusEvent*>(e)->reason()); });
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(e);
        guardedSlot(eventLoopLocation(), [&] { used = tb->KeyPressEvent(key->key(), key->modifiers()); });
        break;
    }
    default:
        break;
    }
    return used;
}

void FQuarnoMain::SelectAll()
{
    for (int i = 1; i <= kRows; ++i)
        ckbxDoZip(i)->setCheckState(Qt::Checked);
}

void FQuarnoMain::DeselectAll()
{
    for (int i = 1; i <= kRows; ++i)
        ckbxDoZip(i)->setCheckState(Qt::Unchecked);
}

void FQuarnoMain::ZipSelected()
{
    int16_t count = 0;
    for (int j = 1; j <= kRows; ++j) {
        if (ckbxDoZip(j)->checkState() != Qt::Checked)
            continue;
        ++count;
        zipRow(j);
    }
    if (count == 0)
        platform::ShowMessage(
            QStringLiteral("Nothing to zip.  Select one or more rows and click on zip selected again."),
            platform::MsgLook::Information);
}
