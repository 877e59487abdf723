// The file that replaces another in one rename: the target is either as it was or whole and new,
// and nothing is left beside it.
#include <gtest/gtest.h>

#include "posix/FullIo.h"
#include "posix/ReplacementFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TempFolder.h"

namespace {

using quarno::posix::ReplacementFile;
using Naming = ReplacementFile::Naming;

// Each test starts with one file, target, holding "old", so a final count of one means no working
// file was left behind.
class ReplacementFileTest : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(target_) << "old"; }
    // A file that cannot be opened reads as an empty string, which differs from both "old" and
    // "new".
    std::string contents(const std::string& path) const
    {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The iterator skips . and .. but does count other dot files, so a leftover .new would show
    // up.
    size_t filesInFolder() const
    {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }
    TempFolder tmp_ {"replace-test"};
    const std::string dir_ = tmp_.path();
    const std::string target_ = dir_ + "/target";
};

TEST_F(ReplacementFileTest, ReplacesTheTargetWithTheModeItWasMadeWith)
{
    const struct {
        const char* name;
        Naming naming;
        mode_t mode;
        // The umask clears its bits from the requested mode: 0666 without 027 is 0640, while 0600
        // has none of those bits and stays 0600.
        unsigned expectedMode;  // under umask 027
    } cases[] = {
        {"exact name, private", Naming::Exact, 0600, 0600},
        {"exact name, as the folder hands down", Naming::Exact, 0666, 0640},
        {"unique name, private", Naming::Unique, 0600, 0600},
        {"unique name, as the folder hands down", Naming::Unique, 0666, 0640},
    };
    // The umask belongs to the whole process, so the old one is kept and put back after the loop.
    const mode_t umaskBefore = ::umask(027);
    for (const auto& c : cases) {
        ReplacementFile file(dir_, ".new", c.naming, c.mode);
        ASSERT_TRUE(file.valid()) << c.name;
        // The name is kept from before the rename, to check afterwards that nothing is left under
        // it.
        const std::string made = file.path();
        // The 5 is the slash plus the four characters of .new; a unique name is six characters
        // longer.
        EXPECT_EQ(made.size(), dir_.size() + 5 + (c.naming == Naming::Unique ? 6 : 0)) << c.name;
        ASSERT_TRUE(quarno::posix::writeFull(file.fd(), "new", 3));
        EXPECT_EQ(file.sync(), 0);
        EXPECT_EQ(file.replace(target_), 0);
        EXPECT_EQ(contents(target_), "new") << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(target_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expectedMode) << c.name;
        EXPECT_FALSE(std::filesystem::exists(made)) << c.name;
        // Puts the old contents back, so the next case cannot pass on what this one wrote.
        std::ofstream(target_) << "old";
    }
    ::umask(umaskBefore);
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(ReplacementFileTest, OnFailureTheTargetStaysAndTheNewFileGoes)
{
    {
        // Written, synced and closed but never renamed: leaving this scope must delete the file,
        // even though its descriptor is already closed.
        ReplacementFile abandoned(dir_, ".new", Naming::Unique);
        ASSERT_TRUE(abandoned.valid());
        ASSERT_TRUE(quarno::posix::writeFull(abandoned.fd(), "new", 3));
        EXPECT_EQ(abandoned.sync(), 0);
        EXPECT_EQ(abandoned.close(), 0);
    }
    {
        // A folder cannot be renamed over by a file.
        const std::string folder = dir_ + "/folder";
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        ReplacementFile refused(dir_, ".new", Naming::Exact);
        ASSERT_TRUE(refused.valid());
        // The error number is the return value here, whereas a failed construction below is read
        // from errno.
        EXPECT_EQ(refused.replace(folder), EISDIR);
        // Removed so that the count at the end sees only target.
        std::filesystem::remove(folder);
    }
    {
        // Someone else's file of that name is never ours to remove.
        std::ofstream(dir_ + "/.taken") << "theirs";
        const ReplacementFile taken(dir_, ".taken", Naming::Exact);
        EXPECT_FALSE(taken.valid());
        EXPECT_EQ(errno, EEXIST);
    }
    // Checked after the failed object is destroyed, since its destructor is where a wrong removal
    // would happen.
    EXPECT_EQ(contents(dir_ + "/.taken"), "theirs");
    std::filesystem::remove(dir_ + "/.taken");
    EXPECT_EQ(contents(target_), "old");
    EXPECT_EQ(filesInFolder(), 1u);
}

}  // namespace
