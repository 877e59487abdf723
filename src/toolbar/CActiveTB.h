#pragma once
#include <QColor>
#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
namespace platform {
class PictureBox;
}

// An owner-drawn bar of flat picture buttons. It has no window of its own: it draws on the host
// picture box given to Create, copies pictures from the image strip, and its owner forwards the
// host's mouse and resize events and the hover timer's ticks to the *Event entry points.
// The button under the pointer rises, a button pressed with the left button sinks, and a
// release raises Click with the number of the button under the pointer (0 for none).
// The owner also forwards the host's focus changes and key presses. While the host holds the
// focus, a dotted mark inside the current button shows where the keys act, from the first moment
// and whatever brought the focus; a press on a button makes it the current one. Left, Right, Home
// and End move the current button, Space and Enter click it. Once the keyboard was used on the
// bar (a focus that came by Tab or Shift+Tab, or one of those keys) the current button is also
// highlighted with the pointer's raised edge, never for the mouse.
//
// Failures of the host pass to the caller; nothing here catches.
// Only blanks are trimmed: a tab or line break in a tooltip text is the caller's.
QString trimmedBlanks(const QString& text);

class CActiveTB {
public:
    struct ButtonInfo {
        QString Caption;
        QString ToolTipText;
        bool Enabled = true;
    };

    struct Fields {
        QTimer* HoverTimer = nullptr;
        platform::PictureBox* HostBox = nullptr;
        platform::PictureBox* BitmapBox = nullptr;
        bool Created = false;
        QColor HighlightColor {255, 255, 255};
        QColor ShadowColor {128, 128, 128};
        QColor TextColor {0, 0, 0};
        int32_t ButtonCount = 0;
        bool ShowText = false;
        std::vector<ButtonInfo> Buttons;  // button i at position i - 1
        int32_t LeftMargin = 4;
        int32_t TopMargin = 4;
        int32_t TextButtonWidth = 30;
        int32_t TextButtonHeight = 30;
        int32_t PlainButtonWidth = 24;
        int32_t PlainButtonHeight = 24;
        int32_t BarHeight = 0;
        int32_t EdgeStyle = 2;
        int32_t RaisedX = 0;
        int32_t RaisedY = 0;
        int32_t LoweredX = 1;
        int32_t LoweredY = 1;
        int32_t BitmapWidth = 20;
        int32_t BitmapHeight = 20;
        int32_t BitmapTop = 2;
        int32_t CaptionGap = 2;
        bool ShowToolTips = true;
        QString PendingTip;
        bool TipShown = false;
        int32_t LastIndex = 0;
        int32_t LastButton = 0;
        float LastX = 0;
        float LastY = 0;
        int32_t DrawnIndex = 0;  // the button drawn raised or sunken for the pointer
        int32_t KeyButton = 1;  // where the keyboard highlight is, or comes back to
        bool KeyVisible = false;  // the highlight is drawn
        bool HasFocus = false;  // the host holds the focus: the focus mark is drawn
        bool KeyRestore = false;  // show them again when the window gets the focus back
        bool TipAtKey = false;  // the pending tooltip belongs to the keyboard highlight
    };

    // The Click event. Index arrives by reference; what the handler leaves in it is what
    // MouseUpEvent returns.
    using ClickHandler = std::function<void(int32_t& Index)>;
    // Told the new KeyboardButton whenever it changes.
    using KeyboardButtonHandler = std::function<void(int32_t Button)>;

    CActiveTB() = default;
    ~CActiveTB();
    CActiveTB(const CActiveTB&) = delete;
    CActiveTB& operator=(const CActiveTB&) = delete;

    void TimerEvent();
    void ResizeEvent();
    // Button is the classic mouse-button mask (1 left, 2 right, 4 middle); Shift is not used.
    int32_t MouseUpEvent(int32_t Button, int32_t Shift, float x, float y);
    void KeyDownEvent();
    int32_t MouseMoveEvent(int32_t Button, int32_t Shift, float x, float y);
    int32_t MouseDownEvent(int32_t Button, int32_t Shift, float x, float y);
    void FocusInEvent(Qt::FocusReason Reason);
    void FocusOutEvent(Qt::FocusReason Reason);
    // True when the key was the bar's; a click raises Click as a release over the button does.
    bool KeyPressEvent(int Key, Qt::KeyboardModifiers Modifiers);
    // The button the keyboard highlight shows on, 0 while none shows.
    int32_t KeyboardButton() const { return m.KeyVisible ? m.KeyButton : 0; }
    // The button the focus mark shows on, 0 while the host does not hold the focus.
    int32_t FocusButton() const;

    // The three objects are held, never owned.
    void Create(platform::PictureBox& Disp, platform::PictureBox& BMP, QTimer& Timer);
    void Refresh();
    // Measures the caption on the host, so Create must come first. Does not repaint.
    void AddButton(const QString& sCaption, const QString& sToolTipText);

    bool ShowText() const { return m.ShowText; }
    void ShowText(bool bShow);
    void EnableButton(int32_t iButtonNo, bool bEnabled);
    int32_t EdgeStyle() const { return m.EdgeStyle; }
    void EdgeStyle(int32_t iStyle);
    bool ShowToolTips() const { return m.ShowToolTips; }
    void ShowToolTips(bool bShowTips);
    void RaisedOffset(int32_t lXOffset, int32_t lYOffset);
    void LoweredOffset(int32_t lXOffset, int32_t lYOffset);
    void SetBitmapSize(int32_t lWidth, int32_t lHeight);
    void SetButtonSize(int32_t lWidth, int32_t lHeight);

    void setClickHandler(ClickHandler handler) { Click = std::move(handler); }
    void setKeyboardButtonHandler(KeyboardButtonHandler handler) { KeyboardButtonChanged = std::move(handler); }
    // Presses button iButtonNo without the pointer (assistive technology): raises Click as a
    // release over it does, with 0 for a disabled or missing button. Returns what Click left.
    int32_t PressButton(int32_t iButtonNo);

    const Fields& fields() const { return m; }

private:
    int32_t DrawBar(int32_t Button, float x, float y);
    void PaintButtons(int32_t active, int32_t Button);
    void DrawEdge(int32_t i, bool sunken);
    void DrawFocusMark(int32_t i);
    int32_t CurrentButton() const;
    int32_t ButtonAt(float x, float y) const;
    void ShowKeyboard(bool show, int32_t button);
    void PaintBackground();
    void ShowTip();
    void HideTip();

    Fields m;
    ClickHandler Click;
    KeyboardButtonHandler KeyboardButtonChanged;
};
