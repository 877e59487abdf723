/*
 * Draws a row of equally sized picture buttons into a host picture box and turns pointer, key,
 * focus and timer events into repaints, tooltips and Click calls. Create must come first, and
 * drawing also waits for a button to be added. Pointer events pass through DrawBar, which finds
 * the button with ButtonAt and repaints through PaintButtons; key and focus events reach the same
 * painting through ShowKeyboard or directly. Buttons are numbered from 1 and 0 means none, so the
 * list is indexed with the number minus one.
 */
#include "toolbar/CActiveTB.h"

#include "platform/Failure.h"
#include "platform/PictureBox.h"
#include "platform/Screen.h"
#include "toolbar/CActiveTBAccessible.h"
#include "toolbar/FToolTip.h"

#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int32_t LeftButton = 1;

int32_t roundedToInt(double value) { return static_cast<int32_t>(platform::roundHalfEven(value)); }

// The entry points that reach the host or the timer without the Created guard of DrawBar fail
// as an unset object would, instead of following a null pointer.
void requireCreated(const CActiveTB::Fields& m)
{
    if (!m.HostBox || !m.HoverTimer)
        throw platform::Failure(platform::err::ObjectNotSet);
}

}  // namespace

// Strips plain spaces only; tabs and other white space stay. For " ab  " first stops at 1 and last
// at 3, giving "ab"; text of nothing but spaces gives an empty string.
QString trimmedBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return text.mid(first, last - first);
}

CActiveTB::~CActiveTB() { toolbaraccessible::detach(*this); }

void CActiveTB::Create(platform::PictureBox& Disp, platform::PictureBox& BMP, QTimer& Timer)
{
    // Only the addresses are kept, so the caller's boxes and timer must stay alive while the bar
    // uses them.
    m.HostBox = &Disp;
    m.BitmapBox = &BMP;
    m.HoverTimer = &Timer;
    m.HighlightColor = QColor(255, 255, 255);
    m.ShadowColor = QColor(128, 128, 128);
    m.TextColor = QColor(0, 0, 0);

    // The picture box always keeps its drawing and measures in pixels; the container's twips
    // unit has no counterpart here, since widget positions are pixels already.
    Disp.setBorderStyle(0);
    QFont font = Disp.font();
    font.setBold(false);
    Disp.setFont(font);
    Disp.setForeColor(m.TextColor);
    BMP.hide();
    Timer.stop();
    // Set once the pointers and colours are in place, because DrawBar and the focus and key
    // handlers take it as leave to use them.
    m.Created = true;
    toolbaraccessible::attach(*this, Disp);
}

// Three zeros ask DrawBar for a full repaint, background included, whatever was drawn last.
void CActiveTB::Refresh() { DrawBar(0, 0, 0); }

void CActiveTB::ResizeEvent() { DrawBar(0, 0, 0); }

// Measures the caption with the host's font, so Create must have run. The text size only grows
// here, to fit the largest caption, and nothing is repainted until the next drawing call.
void CActiveTB::AddButton(const QString& sCaption, const QString& sToolTipText)
{
    requireCreated(m);
    ++m.ButtonCount;
    m.Buttons.push_back(ButtonInfo {sCaption, sToolTipText, true});

    const double tw = m.HostBox->textWidth(sCaption);
    // A caption 40 pixels wide needs a button 44 wide; a narrower one added later changes nothing.
    if (m.TextButtonWidth < tw + 4)
        m.TextButtonWidth = roundedToInt(tw + 4);
    const double th = m.HostBox->textHeight(sCaption);
    // The height is stacked from the button's top: picture offset, picture, gap, caption, then 2
    // pixels below.
    const double need = m.BitmapTop + m.BitmapHeight + m.CaptionGap + th + 2;
    if (m.TextButtonHeight < need)
        m.TextButtonHeight = roundedToInt(need);
}

void CActiveTB::ShowText(bool bShow)
{
    m.ShowText = bShow;
    Refresh();
}

// Numbers outside the list are ignored. The new look appears at the next repaint, which the caller
// must ask for.
void CActiveTB::EnableButton(int32_t iButtonNo, bool bEnabled)
{
    if (iButtonNo >= 1 && iButtonNo <= m.ButtonCount)
        m.Buttons[static_cast<size_t>(iButtonNo - 1)].Enabled = bEnabled;
}

void CActiveTB::EdgeStyle(int32_t iStyle)
{
    // Style 0 draws no edge lines; a number outside 0 to 4 falls back to 1.
    m.EdgeStyle = (iStyle >= 0 && iStyle <= 4) ? iStyle : 1;
    DrawBar(0, 0, 0);
}

void CActiveTB::ShowToolTips(bool bShowTips)
{
    m.ShowToolTips = bShowTips;
    if (!bShowTips)
        HideTip();
}

void CActiveTB::RaisedOffset(int32_t lXOffset, int32_t lYOffset)
{
    m.RaisedX = lXOffset;
    m.RaisedY = lYOffset;
}

void CActiveTB::LoweredOffset(int32_t lXOffset, int32_t lYOffset)
{
    m.LoweredX = lXOffset;
    m.LoweredY = lYOffset;
}

// Both button sizes move by the change in picture size, so the space around the picture stays:
// going from 16 to 24 wide adds 8 to each width. Nothing is repainted here.
void CActiveTB::SetBitmapSize(int32_t lWidth, int32_t lHeight)
{
    const int32_t dW = lWidth - m.BitmapWidth;
    const int32_t dH = lHeight - m.BitmapHeight;
    m.TextButtonWidth += dW;
    m.PlainButtonWidth += dW;
    m.TextButtonHeight += dH;
    m.PlainButtonHeight += dH;
    m.BitmapWidth = lWidth;
    m.BitmapHeight = lHeight;
}

// Sets the size used while captions are shown; the plain size stays. A later AddButton can enlarge
// it again for a bigger caption.
void CActiveTB::SetButtonSize(int32_t lWidth, int32_t lHeight)
{
    m.TextButtonWidth = lWidth;
    m.TextButtonHeight = lHeight;
}

// Wipes the buttons too, so PaintButtons has to follow. The lower lines are placed from BarHeight,
// which DrawBar works out first: a height of 30 puts them at rows 28 and 29 in style 1.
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

// Returns the enabled button under the point. It is 0 for a gap or a disabled button, and also
// when neither the button nor the mouse state has changed, so 0 does not prove that the pointer is
// off the bar.
int32_t CActiveTB::DrawBar(int32_t Button, float x, float y)
{
    const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
    if (!m.Created || m.ButtonCount <= 0)
        return 0;
    platform::PictureBox& host = *m.HostBox;

    // The last term is a whole-number half: a button height of 40 and a margin of 3 give 40 + 6 +
    // 1 = 47, and the host becomes 48 high.
    m.BarHeight = H + 2 * m.TopMargin + m.TopMargin / 2;
    // May re-enter through the owner's resize forwarding; the nested repaint finds the height
    // right, and this call paints over it afterwards.
    if (host.height() != m.BarHeight + 1)
        host.setOuterHeight(m.BarHeight + 1);

    const int32_t index = ButtonAt(x, y);
    // Noted before the unchanged test below, so a further move over the same button restores a
    // text that HideTip has cleared. Disabled buttons have tips as well.
    m.PendingTip = index > 0 ? m.Buttons[static_cast<size_t>(index - 1)].ToolTipText : QString();
    m.TipAtKey = false;

    if (Button == 0 && x == 0.0f && y == 0.0f) {
        PaintBackground();
    } else {
        if (index == m.LastIndex && Button == m.LastButton)
            return 0;
        m.LastIndex = index;
        m.LastButton = Button;
        // HideTip also empties the text noted above, so the new button's tip waits for another
        // pointer move or a key.
        if (m.TipShown)
            HideTip();
    }

    const bool activeEnabled = index > 0 && m.Buttons[static_cast<size_t>(index - 1)].Enabled;
    PaintButtons(activeEnabled ? index : 0, Button);
    return activeEnabled ? index : 0;
}

// The later button wins a shared edge; beyond the host's width there is none.
int32_t CActiveTB::ButtonAt(float x, float y) const
{
    const int32_t W = m.ShowText ? m.TextButtonWidth : m.PlainButtonWidth;
    const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
    const double px = x;
    const double py = y;
    int32_t index = 0;
    // With a left margin of 4 and a width of 20, button 1 covers 4 to 24 and button 2 covers 24 to
    // 44. At 24 both match, and running the loop to its end leaves 2.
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

// KeyButton may lie outside the list, so it is clamped. The upper bound is at least 1 because
// std::clamp needs ordered bounds; with no buttons the result is still 1, so check the count
// before indexing with it.
int32_t CActiveTB::CurrentButton() const { return std::clamp(m.KeyButton, 1, std::max(m.ButtonCount, 1)); }

int32_t CActiveTB::FocusButton() const { return m.HasFocus && m.ButtonCount > 0 ? CurrentButton() : 0; }

// Every button flat first, then the edges: neighbours share their border column, so an edge
// drawn before the next button's flat border would be lost.
void CActiveTB::PaintButtons(int32_t active, int32_t Button)
{
    const int32_t W = m.ShowText ? m.TextButtonWidth : m.PlainButtonWidth;
    const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
    platform::PictureBox& host = *m.HostBox;
    // Remembered so that key and focus changes can repaint without losing the pointer's highlight.
    m.DrawnIndex = active;
    // The key highlight gives way when the pointer already highlights that button, and a disabled
    // button gets none. The range tests stand before the list access they protect.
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
        int32_t picX = roundedToInt(x1 + (W - m.BitmapWidth) / 2.0);
        int32_t picY = y1 + m.BitmapTop;
        int32_t shiftX = 0;
        if (i == active) {
            // Only the left button gives the sunken look; with another button, or none, the active
            // one is drawn raised.
            shiftX = Button == LeftButton ? m.LoweredX : m.RaisedX;
            picY += Button == LeftButton ? m.LoweredY : m.RaisedY;
        } else if (i == key) {
            shiftX = m.RaisedX;
            picY += m.RaisedY;
        }
        picX += shiftX;
        // Clears the inside first, since a picture or caption drawn earlier with another offset
        // would otherwise remain beside the new one.
        host.fillRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, back);
        // The picture strip has one column per button, with enabled pictures in the upper row and
        // disabled ones below. Button 3 at 16 by 16, disabled, is taken from (32, 16).
        platform::BitBlt(host, picX, picY, m.BitmapWidth, m.BitmapHeight, *m.BitmapBox, m.BitmapWidth * (i - 1),
                         button.Enabled ? 0 : m.BitmapHeight);
        if (m.ShowText) {
            const int32_t tx = roundedToInt(x1 + (W - host.textWidth(button.Caption)) / 2.0) + shiftX;
            // picY already carries the vertical offset, so the caption moves with the picture;
            // only the sideways offset is added separately.
            const int32_t ty = picY + m.BitmapHeight + m.CaptionGap;
            if (button.Enabled) {
                host.drawText(tx, ty, button.Caption);
            } else {
                // A disabled caption looks engraved: a light copy first, then a dark one a pixel
                // up and left over it. The text colour is put back afterwards for the next enabled
                // caption.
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
    // The outline is drawn in one colour, then its bottom and right sides are drawn over in the
    // other, so this order matters. Raised has the highlight at the top and left; sunken swaps the
    // two colours.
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

// Moves, shows or removes the key highlight and its tip. When show is true, button must be a valid
// number, because it indexes the list unchecked.
void CActiveTB::ShowKeyboard(bool show, int32_t button)
{
    // Read before the fields change, so listeners at the end hear of real changes only.
    const int32_t before = KeyboardButton();
    m.KeyVisible = show;
    m.KeyButton = button;
    // Hiding comes before the new text is set, because HideTip clears the pending text. A tip that
    // belongs to the pointer survives when the key highlight merely goes away.
    if (m.TipShown && (m.TipAtKey || show))
        HideTip();
    if (m.TipAtKey && !show) {
        m.PendingTip.clear();
        m.HoverTimer->stop();
    }
    m.TipAtKey = false;
    if (show) {
        m.PendingTip = m.Buttons[static_cast<size_t>(button - 1)].ToolTipText;
        m.TipAtKey = true;
        // Starting a running QTimer begins its interval afresh, so each key move waits the full
        // time, unlike pointer moves.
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
    // Arriving by Tab shows the key highlight. Coming back from another window or a popup shows it
    // only if it was visible on leaving; other reasons, such as a click, draw just the focus mark.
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
    // Taken before ShowKeyboard below clears KeyVisible; afterwards the answer would be lost.
    m.KeyRestore = away && m.KeyVisible;
    if (m.KeyVisible)
        ShowKeyboard(false, m.KeyButton);
    else
        PaintButtons(m.DrawnIndex, m.LastButton);
}

// True means the key was used here, even when nothing moved; false leaves it to the caller.
bool CActiveTB::KeyPressEvent(int Key, Qt::KeyboardModifiers Modifiers)
{
    if (!m.Created || m.ButtonCount <= 0)
        return false;
    // Combinations with Control, Alt or Meta are left alone; Shift does not matter.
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
        // The ends do not wrap: Left on button 1 stays at 1. If the highlight is already there, no
        // repaint or tip restart happens.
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
        // A disabled button still leads to a Click call, with 0, so the handler must accept 0 as
        // no button.
        int32_t Index = m.Buttons[static_cast<size_t>(at - 1)].Enabled ? at : 0;
        if (Click)
            Click(Index);
        return true;
    }
    default:
        return false;
    }
}

int32_t CActiveTB::MouseMoveEvent(int32_t Button, int32_t /*Shift*/, float x, float y)
{
    // A repeated position returns 0 at once, even if the mouse button differs; the press and
    // release handlers therefore call DrawBar themselves.
    if (x == m.LastX && y == m.LastY)
        return 0;
    requireCreated(m);
    m.LastX = x;
    m.LastY = y;
    platform::PictureBox& host = *m.HostBox;
    const double px = x;
    const double py = y;
    if (0 <= px && px <= host.innerWidth() && 0 <= py && py <= host.innerHeight()) {
        // While the pointer is inside, the host grabs the mouse so that it also receives the move
        // that leaves it; that move takes the other branch and releases the grab.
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
        // Pressing a disabled button or a gap leaves the key position where it was.
        if (pressed > 0 && m.Buttons[static_cast<size_t>(pressed - 1)].Enabled)
            m.KeyButton = pressed;
    }
    if (m.KeyVisible)
        ShowKeyboard(false, m.KeyButton);
    // The mouse has taken over, so returning to the window must not bring the key highlight back.
    m.KeyRestore = false;
    KeyDownEvent();
    return DrawBar(Button, x, y);
}

// The button under the release counts, not the one pressed: pressing 1 and releasing over 2 calls
// Click with 2. Releasing over a gap or a disabled button calls it with 0.
int32_t CActiveTB::MouseUpEvent(int32_t /*Button*/, int32_t /*Shift*/, float x, float y)
{
    KeyDownEvent();
    int32_t Index = DrawBar(0, x, y);
    if (Click)
        Click(Index);
    return Index;
}

// Runs a button without the pointer and without drawing, under the same rule as a mouse release: a
// disabled or unknown number calls Click with 0.
int32_t CActiveTB::PressButton(int32_t iButtonNo)
{
    const bool pressable
        = iButtonNo >= 1 && iButtonNo <= m.ButtonCount && m.Buttons[static_cast<size_t>(iButtonNo - 1)].Enabled;
    int32_t Index = pressable ? iButtonNo : 0;
    if (Click)
        Click(Index);
    return Index;
}

// Plays a pointer move to a point outside the host, which releases the grab, stops the timer and
// makes DrawBar forget the last button. The press and release handlers use it so their own DrawBar
// call sees a change. A second call in a row does nothing.
void CActiveTB::KeyDownEvent() { MouseMoveEvent(0, 0, -1, -1); }

void CActiveTB::TimerEvent()
{
    if (m.TipShown)
        return;
    requireCreated(m);
    ShowTip();
    // Stopped after one tick, whether or not there was a text to show; a later pointer move or key
    // starts it again.
    m.HoverTimer->stop();
}

void CActiveTB::ShowTip()
{
    if (m.PendingTip.isEmpty())
        return;
    // Trimming before adding one space at either side keeps the padding from growing when the same
    // text comes through again: "Save" and " Save " both give " Save ".
    m.PendingTip = QLatin1Char(' ') + trimmedBlanks(m.PendingTip) + QLatin1Char(' ');
    FToolTip& tip = FToolTip::instance();
    if (tip.labToolTip->text() == m.PendingTip && tip.isVisible())
        return;
    if (m.TipAtKey && m.KeyVisible) {
        // Below the highlighted button, where the pointer's tip would come for it.
        const int32_t W = m.ShowText ? m.TextButtonWidth : m.PlainButtonWidth;
        const int32_t H = m.ShowText ? m.TextButtonHeight : m.PlainButtonHeight;
        // The tip is moved in screen coordinates, hence the mapping. With a left margin of 4 and a
        // width of 24, button 2 gives 4 + 24 + 12 = 40 across, the middle of the button.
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

// Does nothing unless this bar has marked a tip as shown. Clearing the pending text keeps a late
// timer tick from bringing the old tip back.
void CActiveTB::HideTip()
{
    if (!m.TipShown)
        return;
    FToolTip::instance().HideToolTip();
    m.TipShown = false;
    m.PendingTip.clear();
}
