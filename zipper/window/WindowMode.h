#pragma once
#include <string>
#include <vector>

#include "window/ShowState.h"

namespace pkzip {

// Runs the command on a worker thread with the window on this one. Standard
// output, standard error and the exit code are those of runCommandLine; when
// the display cannot be used after all, the run simply goes on without a window.
int runWithWindow(const char* program, const std::vector<std::string>& args, ShowState show);

}  // namespace pkzip
