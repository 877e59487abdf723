/*
 * Keeps the toolbar's keyboard highlight in step with the focus, the tooltip and assistive
 * technology. Key presses and focus changes decide where the highlight goes, and ShowKeyboard
 * carries it out: it settles the tooltip, repaints and then tells the listeners. KeyButton keeps
 * its place while the highlight is hidden, so tabbing back returns to the same button.
 */
#include "toolbar/CActiveTB.h"

#include "platform/PictureBox.h"
#include "toolbar/CActiveTBAccessible.h"
#include "toolbar/CActiveTBParts.h"

#include <QTimer>

#include <algorithm>

using namespace activetb;

// The keyboard: the focus mark, the highlight and the keys that move and click it.

int32_t CActiveTB::CurrentButton() const { return std::clamp(m.KeyButton, 1, std::max(m.ButtonCount, 1)); }

// CurrentButton gives 1 even for an empty bar, so the count is tested here to report 0 instead.
int32_t CActiveTB::FocusButton() const { return m.HasFocus && m.ButtonCount > 0 ? CurrentButton() : 0; }

// With show set, button must lie in 1..ButtonCount, since it picks the tooltip text unchecked.
void CActiveTB::ShowKeyboard(bool show, int32_t button)
{
    // Read before the fields change, so that the end of the method can tell a real move from a
    // mere repaint.
    const int32_t before = KeyboardButton();
    m.KeyVisible = show;
    m.KeyButton = button;
    // HideTip also empties PendingTip, so it must run before the new text is stored.
    if (m.TipShown && (m.TipAtKey || show))
        HideTip();
    // Drops only a tip that belonged to the highlight; one waiting for the pointer stays.
    if (m.TipAtKey && !show) {
        m.PendingTip.clear();
        m.HoverTimer->stop();
    }
    m.TipAtKey = false;
    if (show) {
        m.PendingTip = m.Buttons[static_cast<size_t>(button - 1)].ToolTipText;
        m.TipAtKey = true;
        if (m.ShowToolTips)
            m.HoverTimer->start();
    }
    PaintButtons(m.DrawnIndex, m.LastButton);
    if (KeyboardButton() != before) {
        toolbaraccessible::keyboardButtonMoved(*this, KeyboardButton());
        if (KeyboardButtonChanged)
            KeyboardButtonChanged(KeyboardButton());
    }
}

void CActiveTB::FocusInEvent(Qt::FocusReason Reason)
{
    if (!m.Created || m.ButtonCount <= 0)
        return;
    m.HasFocus = true;
    const bool back = Reason == Qt::ActiveWindowFocusReason || Reason == Qt::PopupFocusReason;
    // A click brings only the focus mark; coming back from another window or a popup brings the
    // highlight only if it was showing on leaving.
    if (Reason == Qt::TabFocusReason || Reason == Qt::BacktabFocusReason || (back && m.KeyRestore))
        ShowKeyboard(true, CurrentButton());
    else
        PaintButtons(m.DrawnIndex, m.LastButton);
    m.KeyRestore = false;
}

void CActiveTB::FocusOutEvent(Qt::FocusReason Reason)
{
    if (!m.Created || m.ButtonCount <= 0)
        return;
    m.HasFocus = false;
    const bool away = Reason == Qt::ActiveWindowFocusReason || Reason == Qt::PopupFocusReason;
    // Must be noted before ShowKeyboard below clears KeyVisible.
    m.KeyRestore = away && m.KeyVisible;
    if (m.KeyVisible)
        ShowKeyboard(false, m.KeyButton);
    else
        PaintButtons(m.DrawnIndex, m.LastButton);
}

bool CActiveTB::KeyPressEvent(int Key, Qt::KeyboardModifiers Modifiers)
{
    if (!m.Created || m.ButtonCount <= 0)
        return false;
    if (Modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const int32_t at = CurrentButton();
    // Without a mark, the first key only shows where the keys act, except the two that say where
    // to go.
    const bool marked = m.KeyVisible || m.HasFocus;
    switch (Key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End: {
        int32_t to = at;
        if (Key == Qt::Key_Home)
            to = 1;
        else if (Key == Qt::Key_End)
            to = m.ButtonCount;
        else if (marked)
            to = std::clamp(at + (Key == Qt::Key_Left ? -1 : 1), 1, m.ButtonCount);
        // Right on the last button clamps to that same button, so nothing is redrawn, yet the key
        // still counts as used.
        if (!m.KeyVisible || to != m.KeyButton)
            ShowKeyboard(true, to);
        return true;
    }
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (!marked) {
            ShowKeyboard(true, at);
            return true;
        }
        HideTip();
        m.HoverTimer->stop();
        // A disabled button raises Click with 0.
        int32_t Index = m.Buttons[static_cast<size_t>(at - 1)].Enabled ? at : 0;
        if (Click)
            Click(Index);
        return true;
    }
    default:
        return false;
    }
}
