// The platform Qt starts on, from the displays the session offers.
#include <gtest/gtest.h>

#include "posix/DisplayPlatform.h"

namespace {

using quarno::posix::chosenQtPlatform;
using quarno::posix::DisplayEnvironment;

// The strings of env are, in order, the platform the user set, the X display and the Wayland
// display. An empty platform means nothing is chosen, either because the user already did or
// because there is no display.
struct Case {
    const char* name;
    DisplayEnvironment env;
    const char* platform;
};

TEST(DisplayPlatform, XWhereverThereIsOneAndTheUsersChoiceAbove)
{
    const Case cases[] = {
        {"x11 session", {"", ":0", ""}, "xcb"},
        {"wayland with xwayland", {"", ":0", "wayland-0"}, "xcb;wayland"},
        {"wayland alone", {"", "", "wayland-0"}, "wayland"},
        {"no display: qt's own refusal", {"", "", ""}, ""},
        {"user chose wayland", {"wayland", ":0", "wayland-0"}, ""},
        {"user chose offscreen", {"offscreen", "", ""}, ""},
        {"user chose xcb", {"xcb", "", "wayland-0"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosenQtPlatform(c.env), c.platform) << c.name;
}

TEST(DisplayPlatform, SetsTheVariableOnlyWhenTheUserDidNot)
{
    ::setenv("DISPLAY", ":7", 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    ::setenv("QT_QPA_PLATFORM", "", 1);
    // QT_QPA_PLATFORM is set but empty here, and that counts as no choice: with both displays
    // present the call writes "xcb;wayland" and returns true.
    EXPECT_TRUE(quarno::posix::chooseQtPlatform());
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "xcb;wayland");
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    EXPECT_FALSE(quarno::posix::chooseQtPlatform());
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "wayland");
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // With no display the variable must stay absent, not become an empty string, hence the null
    // check.
    EXPECT_FALSE(quarno::posix::chooseQtPlatform());
    EXPECT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);
}

}  // namespace
