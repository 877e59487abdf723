// The zipper with its window, started in its place when the starter asks for a window.
#include <csignal>
#include <iostream>

#include "Cli.h"
#include "ShowState.h"
#include "WindowMode.h"

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    pkzip::guardStandardStreams();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (pkzip::windowWanted(args))
        return pkzip::runWithWindow(argv[0], args, pkzip::showStateFromEnvironment());
    return pkzip::runOnTerminal(args);
}
