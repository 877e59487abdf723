#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace pkzip {

// The whole command: `args` without the program name. Returns the exit code.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pkzip
