#include <malloc.h>

#include <csignal>
#include <iostream>

#include "Cli.h"
#include "ShowState.h"

int main(int argc, char** argv) {
  // A file size limit then fails the write (reported like a full disk) instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  // Heaps grow in steps of a megabyte, not page by page: a listing of many files
  // otherwise costs a system call for every few of them.
  mallopt(M_TOP_PAD, 1 << 20);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (pkzip::windowWanted(args)) pkzip::execWindowProgram(argv);
  return pkzip::runOnTerminal(args);
}
