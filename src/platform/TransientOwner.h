#pragma once
// The owner of a dialog that was shown without one. Where the program places its windows itself
// (X11), nullptr: the dialog keeps the place the program gives it. Natively on Wayland a client
// cannot place its windows, and the compositor centres only a transient child over its parent, so
// there it is the active window, else the main window.
class QWidget;

namespace platform {

QWidget* compositorPlacedOwner();

}  // namespace platform
