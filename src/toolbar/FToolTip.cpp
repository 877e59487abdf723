/*
 * Runs the life of the single tooltip window, from its creation on demand to its unloading.
 * instance records the new window in the current toolbar state and with the loaded forms; closing
 * it clears the first record, and its destructor tells the second. ShowToolTip fits the window to
 * the text and corrects the position it already has, so a caller who wants it at a certain place
 * must move it there first.
 */
#include "toolbar/FToolTip.h"

#include "platform/ClassicPalette.h"
#include "platform/LoadedForms.h"
#include "platform/Screen.h"
#include "toolbar/ToolbarState.h"

#include <QCloseEvent>
#include <QLabel>

namespace {
// Returned by reference so that instance and closeEvent can set it. As a QPointer it also turns
// null when the window is destroyed.
QPointer<FToolTip>& current() { return ToolbarState::current().toolTip; }
}  // namespace

FToolTip& FToolTip::instance()
{
    if (current().isNull()) {
        current() = new FToolTip;
        platform::LoadedForms::formLoaded(current());
    }
    return *current();
}

FToolTip* FToolTip::loaded() { return current().data(); }

FToolTip::FToolTip() : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("FToolTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);

    // Disabled for input only: the text must not turn grey.
    // A fixed yellow surface, so a fixed black text.
    QPalette pal = platform::classicPalette();
    pal.setColor(QPalette::Window, QColor(255, 255, 192));
    for (const auto role : {QPalette::Window, QPalette::WindowText})
        pal.setColor(QPalette::Disabled, role, pal.color(QPalette::Active, role));
    setPalette(pal);
    setAutoFillBackground(true);
    setEnabled(false);

    // 15 twips are one pixel at 96 pixels per inch.
    labelLeft_ = platform::twipsToPixels(15);
    labelTop_ = platform::twipsToPixels(15);
    labToolTip = new QLabel(QStringLiteral("Tooltip"), this);
    labToolTip->setObjectName(QStringLiteral("labToolTip"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(7.8);
    font.setBold(false);
    labToolTip->setFont(font);
    labToolTip->setAutoFillBackground(false);
    // Markup characters in a tooltip are shown as typed.
    labToolTip->setTextFormat(Qt::PlainText);
    labToolTip->move(contentsRect().left() + labelLeft_, contentsRect().top() + labelTop_);
    labToolTip->adjustSize();
}

FToolTip::~FToolTip() { platform::LoadedForms::formUnloaded(this); }

void FToolTip::ShowToolTip(const QString& sCaption)
{
    if (sCaption.isEmpty())
        return;
    labToolTip->setText(sCaption);
    labToolTip->adjustSize();
    const int w = labelLeft_ + labToolTip->width() + 4;
    const int h = labelTop_ + labToolTip->height() + 4;
    resize(w, h);

    const QSizeF screenTwips = platform::screenSizeTwips();
    const int screenW = platform::twipsToPixels(screenTwips.width());
    const int screenH = platform::twipsToPixels(screenTwips.height());
    // Corrects the position only as far as needed: on a screen 1920 wide, a tooltip 200 wide at
    // 1800 moves to 1720.
    int left = x();
    int top = y();
    if (left + w > screenW)
        left = screenW - w;
    if (top + h > screenH)
        top = screenH - h;
    // The left and top limits come last, so a tooltip wider than the screen keeps the start of its
    // text in view: 900 on 800 gives -100, then 0.
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    move(left, top);
    show();
}

void FToolTip::HideToolTip()
{
    hide();
    platform::LoadedForms::unload(this);
}

void FToolTip::closeEvent(QCloseEvent* event)
{
    // Once closed it is no longer the tooltip window, even before its deferred deletion.
    if (current() == this)
        current() = nullptr;
    event->accept();
}
