/*
 * Checks how the system folder and platform queries turn the facts from platform::OsFacts into
 * answers, first with the fixture's defaults and then with overrides.
 */
#include "TestSupport.h"

#include "OsFactsFixture.h"
#include "common/SystemHelpers.h"
#include "platform/OsFacts.h"

#include <gtest/gtest.h>

using namespace stdBGenlCommon;

TEST_F(OsFactsFixture, SystemFoldersEndInExactlyOneSeparator)
{
    EXPECT_EQ(GetWindowsDir(), "/usr/");
    EXPECT_EQ(GetWindowsSysDir(), "/usr/lib/");
    platform::OsFactsOverride o;
    // A folder that already ends in a separator gets no second one, and an empty answer stays
    // empty instead of becoming a lone slash.
    o.windowsDirectory = [] { return QString("/opt/sys/"); };
    o.systemDirectory = [] { return QString(); };
    platform::setOsFactsOverride(o);
    EXPECT_EQ(GetWindowsDir(), "/opt/sys/");
    EXPECT_EQ(GetWindowsSysDir(), "") << "a failing call gives an empty text";
    o.windowsDirectory = [] { return QString(300, QLatin1Char('x')); };
    platform::setOsFactsOverride(o);
    EXPECT_EQ(GetWindowsDir(), "") << "a folder longer than the classic buffer is refused";
}

TEST_F(OsFactsFixture, IsWindowsNTFollowsThePlatformId)
{
    EXPECT_TRUE(IsWindowsNT()) << "the kernel counts as the NT platform";
    const struct {
        bool ok;
        uint32_t id;
        // The last case fills in an id but reports failure, and the answer must then be false
        // whatever the id says.
        bool nt;
    } cases[]
        = {{true, platform::kPlatformWin32NT, true}, {true, platform::kPlatformWin32Windows, false}, {false, 2, false}};
    for (const auto& c : cases) {
        platform::OsFactsOverride o;
        o.version = [c](platform::OsVersion& v) {
            v.platformId = c.id;
            return c.ok;
        };
        platform::setOsFactsOverride(o);
        EXPECT_EQ(IsWindowsNT(), c.nt);
    }
    EXPECT_TRUE(testsupport::messages().empty());
}
