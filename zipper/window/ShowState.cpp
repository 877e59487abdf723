/*
 * Decides from the environment and then the arguments whether a run gets a window, and replaces
 * the process with the window program. Options are parsed only once the environment allows a
 * window. Where the answer is no or the start fails, control returns to the caller.
 */
#include "window/ShowState.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "base/Errors.h"
#include "base/Options.h"

namespace pkzip {

ShowState showStateFromEnvironment()
{
    const char* v = std::getenv(kShowStateVariable);
    if (!v || !*v)
        return ShowState::None;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // Trailing text such as "7x" leaves the end pointer on the x and is refused. The range test
    // comes before the cast to int.
    if (*end != '\0' || n <= kShowHidden || n > kShowLast)
        return ShowState::None;
    if (showsMinimized(static_cast<int>(n)))
        return ShowState::Minimized;
    // Every other state is shown without activating: the zipper never takes the focus.
    return ShowState::NoActivate;
}

bool displayNamed()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return true;
    }
    return false;
}

bool windowWanted(const std::vector<std::string>& args)
{
    if (showStateFromEnvironment() == ShowState::None || !displayNamed())
        return false;
    try {
        return parseOptions(args).action == Options::Action::Zip;
    } catch (const ZipError&) {
        return false;
    }
}

void execWindowProgram(char** argv)
{
    char self[PATH_MAX];
    // No terminating zero is written, so the returned length bounds the copy.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir;
    if (n > 0) {
        dir.assign(self, static_cast<size_t>(n));
    } else if (argv[0] && std::string(argv[0]).find('/') != std::string::npos) {
        dir = argv[0];
    } else {
        return;
    }
    // Keeps the last slash: "/opt/bin/zip" becomes "/opt/bin/".
    dir.erase(dir.rfind('/') + 1);
    const std::string program = dir + kWindowProgram;
    ::execv(program.c_str(), argv);
}

}  // namespace pkzip
