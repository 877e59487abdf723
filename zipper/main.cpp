#include <csignal>
#include <iostream>

#include "Cli.h"

int main(int argc, char** argv) {
  // A file size limit then fails the write (reported like a full disk) instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  return pkzip::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
