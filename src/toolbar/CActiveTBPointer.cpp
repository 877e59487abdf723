#include "toolbar/CActiveTB.h"

#include "platform/PictureBox.h"
#include "toolbar/CActiveTBParts.h"
#include "toolbar/FToolTip.h"

#include <QCursor>
#include <QLabel>
#include <QTimer>

using namespace activetb;

// The pointer: hover, press and release, and the tooltip the hover timer shows.

// The later button wins a shared edge; beyond the host's width there is none.
int32_t CActiveTB::ButtonAt(float x, float y) const
{
    const int32_t W = m.ShowText ? m.TextButtonWidth : m.PlainButtonWidth;
    const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
    const double px = x;
    const double py = y;
    int32_t index = 0;
    for (int32_t i = 1; i <= m.ButtonCount; ++i) {
        const int32_t x1 = m.LeftMargin + (i - 1) * W;
        const int32_t y1 = m.TopMargin;
        if (x1 <= px && px <= x1 + W && y1 <= py && py <= y1 + H)
            index = i;
    }
    if (px > m.HostBox->innerWidth())
        index = 0;
    return index;
}

int32_t CActiveTB::MouseMoveEvent(int32_t Button, int32_t /*Shift*/, float x, float y)
{
    if (x == m.LastX && y == m.LastY)
        return 0;
    requireCreated(m);
    m.LastX = x;
    m.LastY = y;
    platform::PictureBox& host = *m.HostBox;
    const double px = x;
    const double py = y;
    if (0 <= px && px <= host.innerWidth() && 0 <= py && py <= host.innerHeight()) {
        if (QWidget::mouseGrabber() != &host)
            host.grabMouse();
        if (m.ShowToolTips) {
            // A running timer keeps its interval, so a tooltip may come sooner than a full one.
            if (!m.HoverTimer->isActive())
                m.HoverTimer->start();
        } else {
            m.HoverTimer->stop();
        }
    } else {
        host.releaseMouse();
        m.HoverTimer->stop();
    }
    return DrawBar(Button, x, y);
}

int32_t CActiveTB::MouseDownEvent(int32_t Button, int32_t /*Shift*/, float x, float y)
{
    if (m.Created && m.ButtonCount > 0) {
        // The focus mark follows the press, as a button that takes the focus by click.
        const int32_t pressed = ButtonAt(x, y);
        if (pressed > 0 && m.Buttons[static_cast<size_t>(pressed - 1)].Enabled)
            m.KeyButton = pressed;
    }
    if (m.KeyVisible)
        ShowKeyboard(false, m.KeyButton);
    m.KeyRestore = false;
    KeyDownEvent();
    return DrawBar(Button, x, y);
}

int32_t CActiveTB::MouseUpEvent(int32_t /*Button*/, int32_t /*Shift*/, float x, float y)
{
    KeyDownEvent();
    int32_t Index = DrawBar(0, x, y);
    if (Click)
        Click(Index);
    return Index;
}

int32_t CActiveTB::PressButton(int32_t iButtonNo)
{
    const bool pressable
        = iButtonNo >= 1 && iButtonNo <= m.ButtonCount && m.Buttons[static_cast<size_t>(iButtonNo - 1)].Enabled;
    int32_t Index = pressable ? iButtonNo : 0;
    if (Click)
        Click(Index);
    return Index;
}

void CActiveTB::KeyDownEvent() { MouseMoveEvent(0, 0, -1, -1); }

void CActiveTB::TimerEvent()
{
    if (m.TipShown)
        return;
    requireCreated(m);
    ShowTip();
    m.HoverTimer->stop();
}

void CActiveTB::ShowTip()
{
    if (m.PendingTip.isEmpty())
        return;
    m.PendingTip = QLatin1Char(' ') + trimmedBlanks(m.PendingTip) + QLatin1Char(' ');
    FToolTip& tip = FToolTip::instance();
    if (tip.labToolTip->text() == m.PendingTip && tip.isVisible())
        return;
    if (m.TipAtKey && m.KeyVisible) {
        // Below the highlighted button, where the pointer's tip would come for it.
        const int32_t W = m.ShowText ? m.TextButtonWidth : m.PlainButtonWidth;
        const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
        const QPoint corner
            = m.HostBox->mapToGlobal(m.HostBox->contentsRect().topLeft()
                                     + QPoint(m.LeftMargin + (m.KeyButton - 1) * W + W / 2, m.TopMargin + H));
        tip.move(corner.x(), corner.y() + 4);
    } else {
        const QPoint cursor = QCursor::pos();
        tip.move(cursor.x(), cursor.y() + 20);
    }
    tip.ShowToolTip(m.PendingTip);
    m.TipShown = true;
}

void CActiveTB::HideTip()
{
    if (!m.TipShown)
        return;
    FToolTip::instance().HideToolTip();
    m.TipShown = false;
    m.PendingTip.clear();
}
