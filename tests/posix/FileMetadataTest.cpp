// Metadata handed from a replaced file to its successor, read back as the kernel sees it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "posix/FileMetadata.h"

#include "TempFolder.h"

namespace fs = std::filesystem;
using quarno::posix::applyMetadata;
using quarno::posix::FileMetadata;
using quarno::posix::readMetadata;

namespace {

// Returns only what the command writes to standard output. The exit status is dropped, so a
// command that fails shows up as empty or partial text.
std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buf {};
        while (size_t n = std::fread(buf.data(), 1, buf.size(), p))
            out.append(buf.data(), n);
        ::pclose(p);
    }
    return out;
}

class FileMetadataTest : public ::testing::Test {
protected:
    // O_EXCL makes a name that already exists an error, so each file starts without attributes
    // from an earlier one.
    std::string create(const std::string& name, mode_t mode)
    {
        const std::string path = (dir_ / name).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        // The mode given to open is cut by the umask; fchmod sets exactly the bits asked for.
        EXPECT_EQ(::fchmod(fd, mode), 0);
        ::close(fd);
        return path;
    }
    TempFolder tmp_ {"posix-meta"};
    // Initialised from tmp_, so it must stay declared after it.
    const fs::path dir_ = tmp_.path();
};

TEST_F(FileMetadataTest, ModeAclAndUserAttributesReachTheSuccessor)
{
    const std::string old = create("old", 0640);
    if (::setxattr(old.c_str(), "user.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "this file system takes no user attributes: " << std::strerror(errno);
    // Once an ACL has a mask, the group bits of st_mode show the mask, not the owning group. The
    // file still reads as 0640 although group::--- denies its group, so copying the mode alone
    // would hand the group read access.
    ASSERT_EQ(
        std::system(("setfacl -m group::---,mask::r--,user:" + std::to_string(65534) + ":r-- '" + old + "'").c_str()),
        0);
    // Setting a trusted attribute takes privilege; EPERM is the expected answer for an ordinary
    // user, any other error fails the test.
    ASSERT_EQ(::setxattr(old.c_str(), "trusted.private", "x", 1, 0) == 0 || errno == EPERM, true);

    FileMetadata m;
    const int oldFd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(readMetadata(oldFd, m), 0);
    ::close(oldFd);
    const std::string fresh = create("new", 0600);
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(applyMetadata(fd, m), "");
    ::close(fd);

    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(old.c_str(), &a), 0);
    ASSERT_EQ(::stat(fresh.c_str(), &b), 0);
    EXPECT_EQ(a.st_mode, b.st_mode);
    EXPECT_EQ(a.st_uid, b.st_uid);
    EXPECT_EQ(a.st_gid, b.st_gid);
    // Zero-filled and larger than the value: the attribute holds 4 bytes without a terminator, and
    // the zeros after them end the string.
    std::array<char, 16> note {};
    EXPECT_EQ(::getxattr(fresh.c_str(), "user.note", note.data(), note.size()), 4);
    EXPECT_EQ(std::string(note.data()), "kept");
    // A trusted attribute only root can read and set; root carries it too.
    if (::geteuid() == 0) {
        EXPECT_EQ(::getxattr(fresh.c_str(), "trusted.private", note.data(), note.size()), 1);
        EXPECT_EQ(note[0], 'x');
    }
    // -c leaves out the header with the file name, which would differ between the two files, and
    // -n prints ids as numbers, so 65534 can be searched for whatever its name.
    const std::string acl = run("getfacl -cpn '" + fresh + "'");
    EXPECT_EQ(acl, run("getfacl -cpn '" + old + "'"));
    // Two failed getfacl calls would compare equal as empty strings; looking for the entries
    // themselves rules that out.
    EXPECT_NE(acl.find("user:65534:r--"), std::string::npos) << acl;
    EXPECT_NE(acl.find("group::---"), std::string::npos) << acl;
}

TEST_F(FileMetadataTest, AnAclInheritedFromTheFolderIsDroppedWhenTheOldFileHadNone)
{
    const std::string old = create("old", 0640);
    FileMetadata m;
    const int oldFd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(readMetadata(oldFd, m), 0);
    ::close(oldFd);
    if (std::system(("setfacl -d -m user:65534:rw- '" + dir_.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system takes no default ACL";
    const std::string fresh = create("new", 0600);
    // Proves the precondition: the new file did inherit an ACL from the folder, so its absence
    // later is the work of applyMetadata.
    ASSERT_GT(::getxattr(fresh.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(applyMetadata(fd, m), "");
    ::close(fd);
    // A negative size means the attribute is gone, not just reduced to the plain mode.
    EXPECT_LT(::getxattr(fresh.c_str(), "system.posix_acl_access", nullptr, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// As another user, a file we cannot give the old owner keeps the old group, and only when the
// old owner loses nothing by it (root never does); otherwise it is refused and left private.
TEST_F(FileMetadataTest, WithoutTheRightToChownAccessIsKeptOrRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the user nobody (uid 65534, group 65534)";
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    // uid, gid and mode describe the replaced file; the successor is created by nobody in every
    // row. For 1:65534 with 0640, daemon could read and write as owner but would fall to the
    // others bits, 0, so it is refused; with 0404 both digits are 4 and nothing is lost.
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
        const char* refusal;  // start of the reason, or "" when accepted
    } cases[] = {
        {0, 0, 0660, "cannot keep the group 'root'"},
        {1, nogroup, 0640, "cannot keep the owner 'daemon'"},  // daemon is no member of nogroup
        {1, nogroup, 0404, ""},  // daemon had only reading, which the others bits still give it
        {0, nogroup, 0640, ""},  // root loses nothing whoever owns the file
        {nobody, nogroup, 0604, ""},
    };
    // The child creates its file as nobody, who needs write permission on the folder.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    for (const Case& c : cases) {
        // The mode appears in decimal in the trace: 0640 prints as 416.
        SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid) + " " + std::to_string(c.mode));
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const std::string path = (dir_ / "by-nobody").string();
        // Every round uses the same path, and the child's O_EXCL would fail on the file left by
        // the round before.
        fs::remove(path);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Groups go first and the user last, since after setuid the process no longer has the
            // right to change its groups. Exit code 3 makes the parent's status check fail.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
            FileMetadata m;
            m.uid = c.uid;
            m.gid = c.gid;
            m.mode = c.mode;
            // The child sends the reason through the pipe for the parent to check, then leaves by
            // _exit, so the fixture's destructors and the exit handlers copied by fork don't run
            // twice.
            const std::string why = fd < 0 ? "open failed" : applyMetadata(fd, m);
            (void)!::write(out[1], why.data(), why.size());
            ::_exit(0);
        }
        ::close(out[1]);
        std::string why;
        std::array<char, 256> buf {};
        // Ends at 0, which comes once the child has exited, because the parent closed its own
        // write end first. An error gives -1, which counts as true, hence the break.
        while (ssize_t n = ::read(out[0], buf.data(), buf.size())) {
            if (n < 0)
                break;
            why.append(buf.data(), static_cast<size_t>(n));
        }
        ::close(out[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody);
        if (*c.refusal) {
            // rfind from position 0 tests for a prefix, so the rest of the reason may vary.
            EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << why;
            // A refused file keeps the 0600 it was created with.
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        } else {
            EXPECT_EQ(why, "");
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(st.st_gid, c.gid);
        }
    }
}

}  // namespace
