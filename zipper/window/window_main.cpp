// The zipper with its window, started in its place when the starter asks for a window.

#include "cli/Cli.h"
#include "posix/DisplayPlatform.h"
#include "window/ShowState.h"
#include "window/WindowMode.h"

int main(int argc, char** argv)
{
    pkzip::prepareProcess();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (pkzip::windowWanted(args)) {
        // Its place in the stack is kept only where it may place itself: on X, XWayland included.
        quarno::posix::chooseQtPlatform();
        return pkzip::runWithWindow(argv[0], args, pkzip::showStateFromEnvironment());
    }
    return pkzip::runOnTerminal(args);
}
