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

// The process set-up both programs of the zipper start with. A closed standard stream or a
// reader that went away never changes a run: SIGPIPE is ignored, and a closed descriptor 0-2
// is opened on /dev/null, so that the lock or the archive never gets its number and the
// messages never land in them. A file size limit fails the write (reported like a full disk)
// instead of killing the run.
void prepareProcess();

// runCommandLine on the standard streams, with a progress line when standard error is a terminal.
int runOnTerminal(const std::vector<std::string>& args);

}  // namespace pkzip
