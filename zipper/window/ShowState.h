#pragma once
// Whether the zipper shows a window: only when its starter asked for one out of
// band (the contract's show-state variable, as a start-up record would) and a display is named.
#include <string>
#include <vector>

namespace pkzip {

enum class ShowState { None, NoActivate, Minimized };

// The show state from the environment: None when the variable is absent, not a
// number or asks for a hidden window.
ShowState showStateFromEnvironment();

// DISPLAY or WAYLAND_DISPLAY names a display (whether it answers is Qt's to find out).
bool displayNamed();

// Whether this run gets a window: a show state asked for, a display named and a
// zip to do (help, version and bad options stay on the command line).
bool windowWanted(const std::vector<std::string>& args);

// The window lives in a program of its own beside this one, so that a run on
// the command line never loads the toolkit. Replaces this process with it,
// same arguments and environment; returns only when it cannot be started,
// and the run then goes on without a window.
void execWindowProgram(char** argv);
constexpr const char* kWindowProgram = "pkzip-window";

}  // namespace pkzip
