/*
 * Works out window positions in terms of the client area, because setGeometry() places that and
 * not the frame around it. Both placing functions first ask expectedFrameMargins() for the frame's
 * thickness; centring then goes through centredClientRect(), which is plain arithmetic and touches
 * no window. No margins are stored between calls, so a result depends on which windows are on
 * screen at that moment.
 */
#include "platform/Placement.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace platform {
namespace {
// Null margins mean "not known" to the caller, which then tries the next window.
QMargins framedMargins(const QWidget* w)
{
    if (!w || !w->isVisible() || !w->windowHandle())
        return {};
    return w->windowHandle()->frameMargins();
}
}  // namespace

QMargins expectedFrameMargins(const QWidget* window)
{
    const QMargins own = framedMargins(window);
    if (!own.isNull())
        return own;
    const QMargins active = framedMargins(QApplication::activeWindow());
    if (!active.isNull())
        return active;
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        // Pop-ups and tooltips have no caption.
        if (top == window || top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip)
            continue;
        const QMargins m = framedMargins(top);
        if (!m.isNull())
            return m;
    }
    return {};
}

QRect centredClientRect(const QRect& referenceFrame, const QSize& client, const QMargins& frame, const QRect& available)
{
    // A 400 x 300 client under a 30 pixel caption is 400 x 330 outside; over a 1000 x 800
    // reference at (0, 0) the frame starts at (300, 235) and the client at (300, 265).
    const QSize outer = client.grownBy(frame);
    QPoint origin(referenceFrame.x() + (referenceFrame.width() - outer.width()) / 2,
                  referenceFrame.y() + (referenceFrame.height() - outer.height()) / 2);
    if (available.isValid()) {
        // The left limit is applied last, so a frame wider than the area keeps its left edge in
        // view, and a taller one its top. QRect::right() is the last pixel inside, hence the + 1.
        origin.setX(std::max(available.left(), std::min(origin.x(), available.right() + 1 - outer.width())));
        origin.setY(std::max(available.top(), std::min(origin.y(), available.bottom() + 1 - outer.height())));
    }
    return {origin + QPoint(frame.left(), frame.top()), client};
}

void moveFrameTo(QWidget* window, const QPoint& frameTopLeft)
{
    const QMargins m = expectedFrameMargins(window);
    // The client area's position, which every platform takes without guessing at the frame.
    window->setGeometry(QRect(frameTopLeft + QPoint(m.left(), m.top()), window->size()));
}

void centreFrameOver(QWidget* window, const QWidget* reference)
{
    if (!window)
        return;
    const QWidget* ref = reference ? reference->window() : nullptr;
    QScreen* screen = ref ? ref->screen() : window->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    window->setGeometry(centredClientRect(ref ? ref->frameGeometry() : available, window->size(),
                                          expectedFrameMargins(window), available));
}

}  // namespace platform
