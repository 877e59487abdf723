// The private runtime folder, and the one Qt is lent when there is no login session.
#include <gtest/gtest.h>

#include "posix/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TempFolder.h"

namespace {

using quarno::posix::privateRuntimeFolder;
using quarno::posix::QtRuntimeFolder;

std::optional<std::string> variable(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void setVariable(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// lstat looks at the name itself, so a link to a private folder does not count. The mode must be
// exactly 0700 and the owner the effective user.
bool isPrivateFolder(const std::string& dir)
{
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 0777) == 0700;
}

// A temporary folder of the test's own as TMPDIR; the variables come back as they were.
class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        // Only the name is worked out here, such as quarno-1000 for user 1000; the folder is not
        // created yet.
        ours_ = tmp_ + "/quarno-" + std::to_string(::geteuid());
        // Decides which folder the tests expect, because a private /run/user folder on this
        // machine comes before the temporary one.
        runUserIsPrivate_ = isPrivateFolder("/run/user/" + std::to_string(::geteuid()));
    }
    void TearDown() override
    {
        setVariable("XDG_RUNTIME_DIR", savedXdg_);
        setVariable("TMPDIR", savedTmp_);
    }
    // Where a run without XDG_RUNTIME_DIR keeps its files.
    std::string fallback() const { return runUserIsPrivate_ ? "/run/user/" + std::to_string(::geteuid()) : ours_; }

    // Both variables are read during construction, before SetUp points TMPDIR at the test's
    // folder; folder_ is therefore made under the original temporary folder.
    std::optional<std::string> savedXdg_ = variable("XDG_RUNTIME_DIR");
    std::optional<std::string> savedTmp_ = variable("TMPDIR");
    TempFolder folder_ {"runtime-test"};
    const std::string tmp_ = folder_.path();
    std::string ours_;
    bool runUserIsPrivate_ = false;
};

TEST_F(RuntimeFolderTest, QtIsLentAPrivateFolderOnlyWhileTheUserSetNone)
{
    struct Case {
        const char* name;
        std::optional<std::string> before;
    };
    // Both count as no value, yet giving back must tell them apart: the first ends unset, the
    // second set and empty.
    const Case cases[] = {{"unset", std::nullopt}, {"set to nothing", std::string()}};
    for (const Case& c : cases) {
        setVariable("XDG_RUNTIME_DIR", c.before);
        {
            QtRuntimeFolder lent;
            EXPECT_TRUE(lent.lent()) << c.name;
            EXPECT_EQ(variable("XDG_RUNTIME_DIR"), fallback()) << c.name;
            // The folder must exist with mode 0700 while it is lent, not merely be named in the
            // variable.
            EXPECT_TRUE(isPrivateFolder(fallback())) << c.name;
            lent.giveBack();
            EXPECT_EQ(variable("XDG_RUNTIME_DIR"), c.before) << c.name << ": given back";
        }
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), c.before) << c.name << ": after the guard";
    }

    // The user's own value is kept, even one that is not private or does not exist.
    for (const std::string& own : {tmp_, std::string("/nonexistent/runtime"), std::string("relative")}) {
        ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
        QtRuntimeFolder lent;
        EXPECT_FALSE(lent.lent()) << own;
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), own);
        // Nothing was lent, so giving back must not disturb the user's value.
        lent.giveBack();
        EXPECT_EQ(variable("XDG_RUNTIME_DIR"), own);
    }
}

TEST_F(RuntimeFolderTest, AFolderOthersMayEnterOrALinkIsPassedOver)
{
    const std::string open = tmp_ + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // A separate chmod is needed because the umask could have removed the group and other bits
    // from the mode given to mkdir.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ::setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
    auto found = privateRuntimeFolder();
    EXPECT_EQ(found.path, fallback());
    ASSERT_FALSE(found.passedOver.empty());
    // A folder taken from the variable is reported with the variable's name and its path in
    // brackets; the one in the temporary folder, further down, by its path alone.
    EXPECT_EQ(found.passedOver.front(), "XDG_RUNTIME_DIR (" + open + ")");

    ASSERT_EQ(::chmod(open.c_str(), 0700), 0);
    // Same folder, now 0700: the mode alone was the reason it was passed over.
    EXPECT_EQ(privateRuntimeFolder().path, open) << "a private XDG_RUNTIME_DIR is used as it is";

    if (runUserIsPrivate_)
        GTEST_SKIP() << "/run/user/" << ::geteuid() << " is private here, so the temporary folder is never tried";
    ::unsetenv("XDG_RUNTIME_DIR");
    // Planted by someone: our name in the temporary folder, linked to a private folder.
    ASSERT_EQ(::rmdir(ours_.c_str()), 0) << "made by the first look";
    // The target is by now a private folder of this user, so being a link is the only ground for
    // refusing it.
    ASSERT_EQ(::symlink(open.c_str(), ours_.c_str()), 0);
    found = privateRuntimeFolder();
    // With every candidate refused the path is empty. The unset variable adds no entry to
    // passedOver, which leaves just the link.
    EXPECT_EQ(found.path, "");
    ASSERT_EQ(found.passedOver.size(), 1u);
    EXPECT_EQ(found.passedOver.front(), ours_);
}

}  // namespace
