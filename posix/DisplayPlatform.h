#pragma once
// Which of Qt's platforms the program and the zipper window start on. Placing windows (centred
// dialogs, tooltips at the pointer, the zipper windows' stack, raising the running window) works
// only where a client may place its own windows, so an X display wins over a Wayland one, which
// XWayland provides in most Wayland sessions; a platform the user chose always wins.
#include <string>

namespace quarno::posix {

struct DisplayEnvironment {
    std::string qpaPlatform;  // QT_QPA_PLATFORM
    std::string display;  // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
};

DisplayEnvironment currentDisplayEnvironment();

// The value for QT_QPA_PLATFORM, or "" to leave it as it is: to the user's choice, or, without any
// display, to Qt's own refusal. With both displays, an X server that refuses the connection falls
// back to Wayland.
std::string chosenQtPlatform(const DisplayEnvironment& env);

// Sets QT_QPA_PLATFORM as chosen for this process. Returns false when nothing was set.
bool chooseQtPlatform();

}  // namespace quarno::posix
