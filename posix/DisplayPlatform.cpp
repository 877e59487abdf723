/*
 * Takes a snapshot of three environment variables, picks a platform from the snapshot alone, and
 * writes the pick back to the environment. An unset variable and an empty one count alike. Qt
 * reads the result while its application object is constructed, so the choice must come first.
 */
#include "posix/DisplayPlatform.h"

#include <cstdlib>

namespace quarno::posix {

namespace {
std::string variable(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
}  // namespace

DisplayEnvironment currentDisplayEnvironment()
{
    return {variable("QT_QPA_PLATFORM"), variable("DISPLAY"), variable("WAYLAND_DISPLAY")};
}

std::string chosenQtPlatform(const DisplayEnvironment& env)
{
    // Qt, too, takes an empty value for none.
    if (!env.qpaPlatform.empty())
        return {};
    if (!env.display.empty())
        return env.waylandDisplay.empty() ? "xcb" : "xcb;wayland";
    if (!env.waylandDisplay.empty())
        return "wayland";
    return {};
}

bool chooseQtPlatform()
{
    const std::string platform = chosenQtPlatform(currentDisplayEnvironment());
    return !platform.empty() && ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1) == 0;
}

}  // namespace quarno::posix
