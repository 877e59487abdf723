#pragma once
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace platform {

// The frame the window manager draws around the window: its own once it has been framed, else
// that of a window already on screen (the main window first). A window being shown for the first
// time has no frame yet, and placing it by its bare size would put it off by the caption's height.
QMargins expectedFrameMargins(const QWidget* window);

// Where a window's client area goes so that its frame (the client grown by the frame margins) is
// centred over the reference frame and kept inside the available area, when one is given.
QRect centredClientRect(const QRect& referenceFrame, const QSize& client, const QMargins& frame,
                        const QRect& available);

// Places the window so that its frame's top-left corner is at the point, framed yet or not.
void moveFrameTo(QWidget* window, const QPoint& frameTopLeft);

// Centres the window's frame over the reference window's frame (over the screen's available
// area without a reference), kept inside that area. Call it before the window is mapped.
void centreFrameOver(QWidget* window, const QWidget* reference);

}  // namespace platform
