// What the archive's folder decides: a stick that holds no owners or modes, a default ACL, links
// planted by another user, append-only and immutable folders.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "../support/SharedStick.h"
#include "Harness.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using testsupport::SharedStick;

// Runs its tests once for each file system kind given at the instantiation; GetParam() says which
// kind the stick is to have.
class OnSharedStick : public ZipperTest, public ::testing::WithParamInterface<SharedStick::Kind> {};

// Every file there is root:root 0777 and no chmod or chown is taken: another user creates and
// updates an archive as on any folder they may write.
TEST_P(OnSharedStick, AnotherUserCreatesAndUpdatesAnArchive)
{
    const SharedStick stick(GetParam(), logs_);
    // A machine that can't mount this kind skips the test with the reason instead of failing it.
    if (!stick.mounted())
        GTEST_SKIP() << stick.skipReason();
    fs::create_directory(stick.dir() + "/d");
    write("src/a.txt", textData(20000, 1));
    write("src/b.txt", "b");
    // The same folder as stick.dir() + "/d", spelled relative to the test's own folder, from which
    // the zipper runs.
    const std::string zip = "../stick/d/new.zip";
    const RunResult made = run({"-q", zip, "src/*.*"}, RunSpec {.asNobody = true});
    ASSERT_EQ(made.code, 0) << made.err;
    write("src/c.txt", "c");
    const RunResult updated = run({"-q", zip, "src/*.*"}, RunSpec {.asNobody = true});
    // Beyond the exit code, the update has to be silent: a chmod or chown that the stick refuses
    // must not come out as a warning.
    ASSERT_EQ(updated.code, 0) << updated.err;
    EXPECT_EQ(updated.err, "");
    EXPECT_TRUE(unzipTest(zip));
    EXPECT_EQ(sorted(names(zip)), (std::vector<std::string> {"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(listDir(stick.dir() + "/d"), std::vector<std::string> {"new.zip"}) << "no lock or temporary file left";
    // One made by root is updated by another user just the same.
    const std::string rootsZip = "../stick/d/roots.zip";
    // Run without asNobody, so the archive is made by the user running the tests, and the next run
    // replaces a file that nobody did not create.
    ASSERT_EQ(run({"-q", rootsZip, "src/a.txt"}).code, 0);
    const RunResult byNobody = run({"-q", rootsZip, "src/b.txt"}, RunSpec {.asNobody = true});
    EXPECT_EQ(byNobody.code, 0) << byNobody.err;
    EXPECT_TRUE(unzipTest(rootsZip));
}

INSTANTIATE_TEST_SUITE_P(Zipper, OnSharedStick, ::testing::Values(SharedStick::Kind::Fat, SharedStick::Kind::ExFat),
                         [](const auto& p) { return SharedStick::name(p.param); });

// A new archive gets what a new file of any program gets there: the umask, or the default ACL
// in its place.
TEST_F(ZipperTest, ANewArchiveTakesTheRightsItsFolderHandsDown)
{
    write("src/a.txt", "a");
    const struct {
        const char* name;
        int umask;
        const char* defaultAcl;  // setfacl -d -m argument, or nullptr
    } cases[] = {
        {"umask 027", 027, nullptr},
        {"umask 002", 002, nullptr},
        {"default ACL under umask 022", 022, "u::rw,g::r,o::-,g:65534:rw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c refers into the array, so the pointer difference is the case's index: folders f0, f1,
        // f2. With a folder of its own, no case sees another's files or default ACL.
        const std::string folder = path(std::string("f") + std::to_string(&c - cases));
        fs::create_directory(folder);
        if (c.defaultAcl) {
            int status = 0;
            capture("setfacl -d -m " + std::string(c.defaultAcl) + " " + shellQuote(folder) + " 2>/dev/null", &status);
            if (status != 0) {
                std::printf("skipped \"%s\": the file system here takes no default ACL\n", c.name);
                // Leaves out this case alone; GTEST_SKIP would return from the test and mark it
                // skipped although the umask cases had run.
                continue;
            }
        }
        const RunResult r = run({"-q", folder + "/new.zip", "src/a.txt"}, RunSpec {.umask = c.umask});
        ASSERT_EQ(r.code, 0) << r.err;
        // touch under the same umask provides the reference file. The two octal digits are spelled
        // out for the shell: 027 is 23, so 23 / 8 and 23 % 8 give "27". This holds for masks up to
        // 077.
        ASSERT_EQ(std::system(("umask " + std::to_string(c.umask / 8) + std::to_string(c.umask % 8) + " && touch "
                               + shellQuote(folder + "/touched"))
                                  .c_str()),
                  0);
        struct stat zip {};
        struct stat touched {};
        ASSERT_EQ(::stat((folder + "/new.zip").c_str(), &zip), 0);
        ASSERT_EQ(::stat((folder + "/touched").c_str(), &touched), 0);
        EXPECT_EQ(zip.st_mode & 07777, touched.st_mode & 07777);
        // An absolute check beside the comparison: 0666 less umask 027 is 0640, less 002 it is
        // 0664. With the default ACL the umask plays no part, or 022 would give 0644. The group
        // digit of 0660 shows the ACL's mask, rw, not the group's own entry, r.
        EXPECT_EQ(zip.st_mode & 07777, c.defaultAcl ? 0660u : 0666u & ~static_cast<unsigned>(c.umask));
        if (c.defaultAcl) {
            // -c leaves out the header with the file name, which would make the two outputs
            // differ.
            const std::string acl = capture("getfacl -cpn " + shellQuote(folder + "/new.zip"));
            EXPECT_EQ(acl, capture("getfacl -cpn " + shellQuote(folder + "/touched")));
            // Two files without an ACL would also compare equal; a mask line proves that the
            // default ACL was really handed down.
            EXPECT_NE(acl.find("mask::rw-"), std::string::npos) << acl;
            EXPECT_NE(acl.find("other::---"), std::string::npos) << acl;
        }
    }
}

// One arrangement of folder and link. The owners are used as both user and group id; code is the
// expected exit code, 0 where the link is followed and 9 where it is refused.
struct PlantedCase {
    std::string name;
    uid_t folderOwner;
    mode_t folderMode;
    uid_t linkOwner;
    int code;
};

class PlantedLink : public ZipperTest, public ::testing::WithParamInterface<PlantedCase> {};

// Root's zipper follows a link in a shared folder only where the kernel's protected-symlinks
// rule would: a link planted by another user is refused and its target never made.
TEST_P(PlantedLink, IsFollowedOnlyWhereTheKernelWould)
{
    const PlantedCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's link";
    write("src/a.txt", "a");
    const std::string shared = path("shared"), hidden = path("hidden");
    fs::create_directory(shared);
    fs::create_directory(hidden);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    // Set explicitly because the umask trims the mode that create_directory gives.
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chmod(hidden.c_str(), 0700), 0);
    // The target is resolved from the link's folder and does not exist yet, so following the link
    // would create hidden/made.conf.
    ASSERT_EQ(::symlink("../hidden/made.conf", (shared + "/nightly.zip").c_str()), 0);
    // lchown changes the link itself; chown would follow it and fail on the missing target.
    ASSERT_EQ(::lchown((shared + "/nightly.zip").c_str(), c.linkOwner, c.linkOwner), 0);

    const RunResult r = run({"shared/nightly.zip", "src/a.txt"});
    ASSERT_EQ(r.code, c.code) << r.err;
    expectMessageFormat(r.err);
    // Checked before the outcomes part: neither a followed nor a refused link may leave anything
    // behind in either folder.
    EXPECT_EQ(litter(shared), std::vector<std::string> {});
    EXPECT_EQ(litter(hidden), std::vector<std::string> {});
    if (c.code == 0) {
        EXPECT_EQ(names("hidden/made.conf"), std::vector<std::string> {"a.txt"});
        return;
    }
    EXPECT_NE(r.err.find("PKZIP.EXE: \"shared/nightly.zip\": a link of another user in a shared folder (sticky, "
                         "writable by all): not followed, nothing written"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(listDir(hidden), std::vector<std::string> {});
    EXPECT_TRUE(fs::is_symlink(shared + "/nightly.zip"));
}

// The first case is refused because everything comes together: the folder is sticky and writable
// by all, and the link belongs to neither the caller (0) nor the folder's owner (0). Each later
// case changes one value of it, which is enough for the link to be followed.
INSTANTIATE_TEST_SUITE_P(Zipper, PlantedLink,
                         ::testing::Values(PlantedCase {"AnotherUsersInASharedFolder", 0, 01777, 65534, 9},
                                           PlantedCase {"TheCallersOwn", 0, 01777, 0, 0},
                                           PlantedCase {"TheFolderOwners", 65534, 01777, 65534, 0},
                                           PlantedCase {"InAFolderWithoutTheStickyBit", 0, 0777, 65534, 0},
                                           PlantedCase {"InAStickyFolderOnlyItsOwnerWrites", 0, 01755, 65534, 0}),
                         [](const auto& p) { return p.param.name; });

// The lock's name is known in advance: a link planted there is never followed, not even by root.
TEST_F(ZipperTest, ALinkWhereTheLockGoesIsNotFollowed)
{
    write("src/a.txt", "a");
    fs::create_directory(path("shared"));
    fs::create_directory(path("hidden"));
    ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
    // The lock's name is the archive's with a dot before and ".pkzip-lock" after. The link belongs
    // to the caller, so the rule on other users' links would let it pass; the refusal here has its
    // own message and exit code 1, not 9.
    ASSERT_EQ(::symlink("../hidden/made", path("shared/.x.zip.pkzip-lock").c_str()), 0);
    const RunResult r = run({"shared/x.zip", "src/a.txt"});
    EXPECT_EQ(r.code, 1) << r.err;
    expectMessageFormat(r.err);
    EXPECT_NE(r.err.find("PKZIP.EXE: \"shared/.x.zip.pkzip-lock\": a symbolic link stands where the lock file goes: "
                         "not followed, nothing written"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(listDir(path("hidden")), std::vector<std::string> {});
    // The link itself is left in place, and no archive appears beside it.
    EXPECT_EQ(listDir(path("shared")), std::vector<std::string> {".x.zip.pkzip-lock"});
}

// One folder attribute, with or without an archive made before it is set; word is how the message
// names the attribute.
struct FlaggedCase {
    std::string name;
    const char* flag;  // chattr argument
    bool archiveExists;
    const char* word;  // in the message
};

class FlaggedFolder : public ZipperTest, public ::testing::WithParamInterface<FlaggedCase> {};

// A folder where no file can be renamed over another (nor one left there removed) is told before
// anything is written, and nothing is left in it.
TEST_P(FlaggedFolder, IsRefusedBeforeAnythingIsWritten)
{
    const FlaggedCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to set folder attributes";
    write("src/a.txt", textData(50000, 3));
    const std::string folder = path("locked");
    fs::create_directory(folder);
    // Has to come before chattr: once the flag is set, the zipper refuses this folder.
    if (c.archiveExists) {
        ASSERT_EQ(run({"-q", "locked/x.zip", "src/a.txt"}).code, 0);
    }
    int status = 0;
    capture("chattr " + std::string(c.flag) + " " + shellQuote(folder) + " 2>&1", &status);
    if (status != 0)
        GTEST_SKIP() << "the file system here takes no chattr " << c.flag;
    // Clears the flag on every way out from here, a failed ASSERT included; a folder still flagged
    // could not be emptied at cleanup. Both flags are taken off, so one command serves all cases.
    struct Unflag {
        std::string folder;
        ~Unflag() { (void)!std::system(("chattr -a -i " + shellQuote(folder)).c_str()); }
    } unflag {folder};
    const std::vector<std::string> before = listDir(folder);
    const std::string bytes = c.archiveExists ? readFile(folder + "/x.zip") : std::string();

    // A file the archive lacks, so that the run has something to write even where x.zip already
    // holds a.txt.
    write("src/b.txt", "b");
    const RunResult r = run({"locked/x.zip", "src/*.*"});
    EXPECT_EQ(r.code, 9) << r.err;
    expectMessageFormat(r.err);
    EXPECT_NE(r.err.find("PKZIP.EXE: \"locked\": the folder is " + std::string(c.word)
                         + ", so no archive in it can be created or replaced"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(listDir(folder), before) << "nothing made there";
    if (c.archiveExists) {
        // The same listing would not show an archive rewritten in place, so its bytes are compared
        // too.
        EXPECT_EQ(readFile(folder + "/x.zip"), bytes);
    }
}

// An append-only folder still accepts new files, so the case without an archive shows that the
// refusal does not depend on there being one to replace.
INSTANTIATE_TEST_SUITE_P(Zipper, FlaggedFolder,
                         ::testing::Values(FlaggedCase {"AppendOnlyWithAnArchive", "+a", true, "append-only"},
                                           FlaggedCase {"AppendOnlyWithoutOne", "+a", false, "append-only"},
                                           FlaggedCase {"Immutable", "+i", true, "immutable"}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace zt
