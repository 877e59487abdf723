#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace pkzip {

class Progress;

// The whole command: `args` without the program name. Returns the exit code.
// `progress`, when given, hears of every file and message as well.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   Progress* progress = nullptr);

// runCommandLine on the standard streams, with a progress line when standard error is a terminal.
int runOnTerminal(const std::vector<std::string>& args);

}  // namespace pkzip
