#include <unistd.h>

#include <csignal>
#include <iostream>

#include "Cli.h"
#include "TerminalProgress.h"
#include "WindowMode.h"

int main(int argc, char** argv) {
  // A file size limit then fails the write (reported like a full disk) instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (pkzip::windowWanted(args)) return pkzip::runWithWindow(argv[0], args, pkzip::showStateFromEnvironment());
  pkzip::TerminalProgress terminal(STDERR_FILENO);
  return pkzip::runCommandLine(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) ? &terminal : nullptr);
}
