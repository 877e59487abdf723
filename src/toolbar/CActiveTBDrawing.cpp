/*
 * Paints the toolbar into its host picture box. DrawBar turns a pointer position into a button
 * number, fits the host's height and stops early when nothing changed; otherwise PaintButtons
 * redraws the whole row, then its edges and the focus mark on top. Each part places button i by
 * the same sum, the left margin plus (i - 1) button widths, with the size picked by ShowText, so a
 * change to that grid must be made in all of them and in ButtonAt. DrawnIndex and LastButton keep
 * the pointer's last look for repaints that the keyboard asks for.
 */
#include "toolbar/CActiveTB.h"

#include "platform/PictureBox.h"
#include "toolbar/CActiveTBParts.h"

#include <algorithm>

using namespace activetb;

// The lower lines are placed by BarHeight, not by the host's own height, so DrawBar must have set
// BarHeight first. An edge style outside 1 to 4 gets the plain fill alone.
void CActiveTB::PaintBackground()
{
    platform::PictureBox& host = *m.HostBox;
    const int w = host.innerWidth();
    host.fillRect(0, 0, w, host.innerHeight(), host.backColor());
    const auto line = [&](int row, const QColor& color) { host.drawLine(0, row, w, row, color); };
    switch (m.EdgeStyle) {
    case 1:
        line(0, m.ShadowColor);
        line(1, m.HighlightColor);
        line(m.BarHeight - 2, m.ShadowColor);
        line(m.BarHeight - 1, m.HighlightColor);
        break;
    case 2:
        line(0, m.ShadowColor);
        line(1, m.HighlightColor);
        break;
    case 3:
        line(0, m.HighlightColor);
        line(m.BarHeight - 1, m.ShadowColor);
        break;
    case 4:
        line(0, m.ShadowColor);
        line(m.BarHeight - 1, m.HighlightColor);
        break;
    default:
        break;
    }
}

// Returns the enabled button under the pointer, else 0. It also returns 0 when neither the button
// nor the mouse button changed, so 0 does not prove that the pointer is over nothing.
int32_t CActiveTB::DrawBar(int32_t Button, float x, float y)
{
    const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
    if (!m.Created || m.ButtonCount <= 0)
        return 0;
    platform::PictureBox& host = *m.HostBox;

    // The halving is an integer division: a button height of 22 and a top margin of 3 give 22 + 6
    // + 1 = 29, and the host is made 30 high.
    m.BarHeight = H + 2 * m.TopMargin + m.TopMargin / 2;
    // May re-enter through the owner's resize forwarding; the nested repaint finds the height
    // right, and this call paints over it afterwards.
    if (host.height() != m.BarHeight + 1)
        host.setOuterHeight(m.BarHeight + 1);

    const int32_t index = ButtonAt(x, y);
    // Set before the early return below, because HideTip empties PendingTip: the next move within
    // the same button fills it again. A disabled button offers its tooltip too.
    m.PendingTip = index > 0 ? m.Buttons[static_cast<size_t>(index - 1)].ToolTipText : QString();
    m.TipAtKey = false;

    // All zeros asks for a full repaint: the background is drawn as well, the test for a change is
    // skipped, and LastIndex and LastButton stay as they were.
    if (Button == 0 && x == 0.0f && y == 0.0f) {
        PaintBackground();
    } else {
        if (index == m.LastIndex && Button == m.LastButton)
            return 0;
        m.LastIndex = index;
        m.LastButton = Button;
        if (m.TipShown)
            HideTip();
    }

    // A disabled button is neither raised nor reported, though LastIndex still remembers it.
    const bool activeEnabled = index > 0 && m.Buttons[static_cast<size_t>(index - 1)].Enabled;
    PaintButtons(activeEnabled ? index : 0, Button);
    return activeEnabled ? index : 0;
}

// Every button flat first, then the edges: neighbours share their border column, so an edge
// drawn before the next button's flat border would be lost.
void CActiveTB::PaintButtons(int32_t active, int32_t Button)
{
    const int32_t W = m.ShowText ? m.TextButtonWidth : m.PlainButtonWidth;
    const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
    platform::PictureBox& host = *m.HostBox;
    // ShowKeyboard and the focus events hand this back to repaint without losing the pointer's
    // button.
    m.DrawnIndex = active;
    // The pointer's look wins when both are on one button, so a pressed button stays sunken. The
    // range tests must come before the lookup, as KeyButton is not clamped here.
    const bool keyShown = m.KeyVisible && m.KeyButton != active && m.KeyButton >= 1 && m.KeyButton <= m.ButtonCount
        && m.Buttons[static_cast<size_t>(m.KeyButton - 1)].Enabled;
    const int32_t key = keyShown ? m.KeyButton : 0;

    const QColor back = host.backColor();
    for (int32_t i = 1; i <= m.ButtonCount; ++i) {
        const ButtonInfo& button = m.Buttons[static_cast<size_t>(i - 1)];
        const int32_t x1 = m.LeftMargin + (i - 1) * W;
        const int32_t y1 = m.TopMargin;
        const int32_t x2 = x1 + W;
        const int32_t y2 = y1 + H;
        host.drawRectOutline(x1, y1, x2, y2, back);
        // Dividing by 2.0 keeps the half until the rounding: a width of 24 and a bitmap of 17
        // leave 3.5 on each side.
        int32_t picX = roundedToInt(x1 + (W - m.BitmapWidth) / 2.0);
        int32_t picY = y1 + m.BitmapTop;
        int32_t shiftX = 0;
        if (i == active) {
            shiftX = Button == LeftButton ? m.LoweredX : m.RaisedX;
            picY += Button == LeftButton ? m.LoweredY : m.RaisedY;
        } else if (i == key) {
            shiftX = m.RaisedX;
            picY += m.RaisedY;
        }
        picX += shiftX;
        // Wipes the picture and caption left at their former offset, so it has to come before the
        // new ones are drawn.
        host.fillRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, back);
        // The bitmap box holds one column per button, with the enabled pictures above the disabled
        // ones. For button 3 and 16 pixel wide pictures the source starts at x = 32.
        platform::BitBlt(host, picX, picY, m.BitmapWidth, m.BitmapHeight, *m.BitmapBox, m.BitmapWidth * (i - 1),
                         button.Enabled ? 0 : m.BitmapHeight);
        if (m.ShowText) {
            // The caption moves with the picture: sideways through shiftX, and down because ty is
            // counted from the shifted picY.
            const int32_t tx = roundedToInt(x1 + (W - host.textWidth(button.Caption)) / 2.0) + shiftX;
            const int32_t ty = picY + m.BitmapHeight + m.CaptionGap;
            if (button.Enabled) {
                host.drawText(tx, ty, button.Caption);
            } else {
                // A disabled caption looks engraved: the light copy goes first and the dark one
                // over it, one pixel up and left. TextColor is put back last because enabled
                // captions are drawn in whatever colour is set.
                host.setForeColor(m.HighlightColor);
                host.drawText(tx, ty, button.Caption);
                host.setForeColor(m.ShadowColor);
                host.drawText(tx - 1, ty - 1, button.Caption);
                host.setForeColor(m.TextColor);
            }
        }
    }

    if (active > 0)
        DrawEdge(active, Button == LeftButton);
    if (key > 0)
        DrawEdge(key, false);
    // Unlike the highlight, the focus mark also appears on a disabled button.
    if (m.HasFocus)
        DrawFocusMark(CurrentButton());
}

void CActiveTB::DrawEdge(int32_t i, bool sunken)
{
    const int32_t W = m.ShowText ? m.TextButtonWidth : m.PlainButtonWidth;
    const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
    platform::PictureBox& host = *m.HostBox;
    const int32_t x1 = m.LeftMargin + (i - 1) * W;
    const int32_t y1 = m.TopMargin;
    const int32_t x2 = x1 + W;
    const int32_t y2 = y1 + H;
    // The outline colours all four sides, then the two lines recolour the bottom and the right, so
    // this order gives the relief.
    host.drawRectOutline(x1, y1, x2, y2, sunken ? m.ShadowColor : m.HighlightColor);
    const QColor& corner = sunken ? m.HighlightColor : m.ShadowColor;
    host.drawLine(x1, y2, x2, y2, corner);
    host.drawLine(x2, y1, x2, y2, corner);
}

// A dotted frame just inside the button's edge, clear of its picture even when it sinks, in the
// caption colour, which stands out from the button face as text does.
void CActiveTB::DrawFocusMark(int32_t i)
{
    const int32_t W = m.ShowText ? m.TextButtonWidth : m.PlainButtonWidth;
    const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
    const int32_t x1 = m.LeftMargin + (i - 1) * W;
    const int32_t y1 = m.TopMargin;
    m.HostBox->drawDottedRect(x1 + 1, y1 + 1, x1 + W - 1, y1 + H - 1, m.TextColor);
}
