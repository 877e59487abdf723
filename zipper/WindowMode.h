#pragma once
#include <string>
#include <vector>

#include "ShowState.h"

namespace pkzip {

// Whether this run gets a window: a show state asked for, a display named and a
// zip to do (help, version and bad options stay on the command line).
bool windowWanted(const std::vector<std::string>& args);

// Runs the command on a worker thread with the window on this one. Standard
// output, standard error and the exit code are those of runCommandLine; when
// the display cannot be used after all, the run simply goes on without a window.
int runWithWindow(const char* program, const std::vector<std::string>& args, ShowState show);

}  // namespace pkzip
