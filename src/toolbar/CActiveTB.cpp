/*
 * Sets up the bar and changes its properties, all held in the one Fields record `m`. Create stores
 * the host, the image strip and the timer, and has to run before AddButton, which measures on the
 * host. ShowText and EdgeStyle redraw at once through DrawBar; enabling a button, the offsets and
 * the sizes only change fields, so the caller must refresh to show them.
 */
#include "toolbar/CActiveTB.h"

#include "platform/PictureBox.h"
#include "toolbar/CActiveTBAccessible.h"
#include "toolbar/CActiveTBParts.h"

#include <QTimer>

using namespace activetb;

// Set-up and properties; the drawing, the pointer with its tooltips and the keyboard each have a
// unit of their own.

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
    m.Created = true;
    toolbaraccessible::attach(*this, Disp);
}

void CActiveTB::Refresh() { DrawBar(0, 0, 0); }

void CActiveTB::ResizeEvent() { DrawBar(0, 0, 0); }

void CActiveTB::AddButton(const QString& sCaption, const QString& sToolTipText)
{
    requireCreated(m);
    ++m.ButtonCount;
    m.Buttons.push_back(ButtonInfo {sCaption, sToolTipText, true});

    const double tw = m.HostBox->textWidth(sCaption);
    // One width serves all captioned buttons and only grows here: a caption 41 wide raises the
    // default 30 to 45, and a later short one leaves it.
    if (m.TextButtonWidth < tw + 4)
        m.TextButtonWidth = roundedToInt(tw + 4);
    const double th = m.HostBox->textHeight(sCaption);
    // With the default fields, a caption 13 high needs 2 + 20 + 2 + 13 + 2 = 39.
    const double need = m.BitmapTop + m.BitmapHeight + m.CaptionGap + th + 2;
    if (m.TextButtonHeight < need)
        m.TextButtonHeight = roundedToInt(need);
}

void CActiveTB::ShowText(bool bShow)
{
    m.ShowText = bShow;
    Refresh();
}

void CActiveTB::EnableButton(int32_t iButtonNo, bool bEnabled)
{
    // Buttons count from 1; a number outside the bar is ignored.
    if (iButtonNo >= 1 && iButtonNo <= m.ButtonCount)
        m.Buttons[static_cast<size_t>(iButtonNo - 1)].Enabled = bEnabled;
}

void CActiveTB::EdgeStyle(int32_t iStyle)
{
    // An unknown style becomes 1, not the field's initial 2.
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

void CActiveTB::SetBitmapSize(int32_t lWidth, int32_t lHeight)
{
    // Both button sizes move by the difference, which keeps their padding: pictures going from 20
    // to 32 wide take 30 to 42 and 24 to 36.
    const int32_t dW = lWidth - m.BitmapWidth;
    const int32_t dH = lHeight - m.BitmapHeight;
    m.TextButtonWidth += dW;
    m.PlainButtonWidth += dW;
    m.TextButtonHeight += dH;
    m.PlainButtonHeight += dH;
    m.BitmapWidth = lWidth;
    m.BitmapHeight = lHeight;
}

void CActiveTB::SetButtonSize(int32_t lWidth, int32_t lHeight)
{
    // Only the captioned size is set; a later AddButton can still enlarge it.
    m.TextButtonWidth = lWidth;
    m.TextButtonHeight = lHeight;
}
