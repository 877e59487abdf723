// Archives shared with other programs and users: an update another program made during the run
// is never thrown away; owner, group, mode, ACL and attributes carry over or the run refuses; only
// the zipper's own files are removed; archive names of any legal length work.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "Harness.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

// Where a zipper started with `env()` stops just before it checks the archive and replaces it,
// until the test lets it go on.
class Gate {
public:
    explicit Gate(const std::string& path) : path_(path)
    {
        // The socket listens from construction, so a Gate must exist before the zipper that gets
        // its path starts. A connection made before the test calls reached() waits in the backlog
        // and is not lost.
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        // One byte less than the array is copied, so the last zero from `a {}` stays and the path
        // is terminated.
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << path;
        EXPECT_EQ(::listen(listen_, 4), 0);
    }
    ~Gate()
    {
        // A test that fails an ASSERT between reached() and pass() leaves its connection open. -1
        // means none is open.
        if (conn_ >= 0)
            ::close(conn_);
        ::close(listen_);
        ::unlink(path_.c_str());
    }
    std::map<std::string, std::optional<std::string>> env() const { return {{"PKZIP_TEST_COMMIT_GATE", path_}}; }
    // Whether the zipper came to the gate (within a minute, a bound for a broken run only).
    bool reached()
    {
        // poll() gives 0 when the minute is over and -1 on an error. Both count as not reached, so
        // the test fails instead of hanging in accept4().
        pollfd p {listen_, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1)
            return false;
        // One call takes one visit to the gate. There is a single conn_, so pass() must follow
        // before reached() is called again, or the earlier connection would be overwritten while
        // still open.
        conn_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        char c = 0;
        // The zipper announces itself with one byte. A connection closed without it reads as 0 and
        // counts as not reached.
        return conn_ >= 0 && ::read(conn_, &c, 1) == 1;
    }
    void pass()
    {
        // The answering byte lets the zipper go on. The connection ends with it, and a second
        // visit needs a new one, which reached() accepts.
        const char c = 'p';
        EXPECT_EQ(::write(conn_, &c, 1), 1);
        ::close(conn_);
        // Marks the connection as closed, so the destructor does not close the same descriptor
        // number again.
        conn_ = -1;
    }

private:
    std::string path_;
    int listen_ = -1, conn_ = -1;
};

struct ForeignCase {
    std::string name;
    // False makes the run start without an archive, so the foreign program creates it while the
    // zipper waits at the gate.
    bool existedBefore;
    int changes;  // passes at whose gate Info-ZIP adds a file
    // Expected exit code: 0 when the second attempt succeeds, 10 when the zipper gives up after a
    // second foreign change.
    int code;
};

class ForeignWriter : public ZipperTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignWriter, NeverLosesTheUpdateOfAnotherProgram)
{
    const ForeignCase& c = GetParam();
    if (capture("command -v zip").empty())
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    write("src/a.txt", textData(5000, 1));
    if (c.existedBefore) {
        ASSERT_EQ(run({"-q", "x.zip", "src/a.txt"}).code, 0);
    }
    write("src/b.txt", textData(5000, 2));
    write("other1.txt", "first foreign file");
    write("other2.txt", "second foreign file");

    Gate gate(logs_ + "/gate");
    const pid_t pid = start({"x.zip", "src/*.*"}, RunSpec {.env = gate.env()});
    std::string theirs;
    // Every case changes the archive in pass 1, so the zipper has to start over and come to the
    // gate a second time. With changes = 1 the second pass finds the archive as it was read and
    // succeeds; with changes = 2 it is changed again and the run ends with 10.
    for (int pass = 1; pass <= 2; ++pass) {
        ASSERT_TRUE(gate.reached()) << "pass " << pass << ": " << errSoFar();
        if (pass <= c.changes) {
            // zip runs to its end while the zipper is held, so the change is complete before the
            // zipper checks the archive.
            ASSERT_EQ(
                std::system(
                    ("cd " + shellQuote(dir_) + " && zip -q x.zip other" + std::to_string(pass) + ".txt").c_str()),
                0);
            // Holds the archive after the latest foreign change. With two changes it contains both
            // foreign files, and these are the bytes that must be left.
            theirs = readFile(path("x.zip"));
        }
        gate.pass();
    }
    const RunResult r = finish(pid);
    const std::string err = errSoFar();
    ASSERT_EQ(r.code, c.code) << err;
    expectMessageFormat(err);
    EXPECT_NE(err.find("PKZIP.EXE: \"x.zip\": changed by another program during this run; updating the new "
                       "archive instead"),
              std::string::npos)
        << err;
    if (c.code == 10) {
        EXPECT_NE(err.find("PKZIP.EXE: \"x.zip\": changed by another program during this run, twice; left as that "
                           "program wrote it"),
                  std::string::npos)
            << err;
        EXPECT_EQ(readFile(path("x.zip")), theirs) << "the other program's archive stays as it wrote it";
    } else {
        // Both successful cases end with the same names: a.txt is kept from the old archive in
        // "ChangedOnce" and added by the run in "CreatedMeanwhile".
        EXPECT_EQ(sorted(names("x.zip")), (std::vector<std::string> {"a.txt", "b.txt", "other1.txt"}));
        EXPECT_EQ(readZip("x.zip")["other1.txt"].data, "first foreign file");
    }
    EXPECT_TRUE(unzipTest("x.zip"));
    EXPECT_EQ(litter(dir_), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Zipper, ForeignWriter,
                         ::testing::Values(ForeignCase {"ChangedOnce", true, 1, 0},
                                           ForeignCase {"CreatedMeanwhile", false, 1, 0},
                                           ForeignCase {"ChangedTwice", true, 2, 10}),
                         [](const auto& p) { return p.param.name; });

TEST_F(ZipperTest, AnArchiveRewrittenInPlaceWithItsSizeAndTimeIsToldByItsEndRecords)
{
    if (capture("command -v zip").empty())
        GTEST_SKIP() << "Info-ZIP zip is not installed";
    write("src/a.txt", "a");
    ASSERT_EQ(run({"-q", "x.zip", "src/a.txt"}).code, 0);
    // `zip -z` reads the archive comment from standard input, hence the pipe.
    ASSERT_EQ(std::system(("cd " + shellQuote(dir_) + " && echo 'first comment' | zip -q -z x.zip").c_str()), 0);
    write("src/b.txt", "b");
    Gate gate(logs_ + "/gate");
    const pid_t pid = start({"x.zip", "src/*.*"}, RunSpec {.env = gate.env()});
    ASSERT_TRUE(gate.reached()) << errSoFar();
    // Another comment of the same length, written into the same file, its time set back.
    struct stat st {};
    // Taken before the write, as the old times are needed to set them back afterwards.
    ASSERT_EQ(::stat(path("x.zip").c_str(), &st), 0);
    std::string bytes = readFile(path("x.zip"));
    // The archive comment stands at the end of a zip file, so the search goes backwards.
    const size_t at = bytes.rfind("first comment");
    ASSERT_NE(at, std::string::npos);
    // "first" and "other" both have five letters, so the size and all offsets stay the same.
    bytes.replace(at, 5, "other");
    // Opened without O_TRUNC and written from offset 0, so the inode stays the same; a file
    // renamed over it would be told by its new inode alone.
    const int fd = ::open(path("x.zip").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    // With the times back, inode, size and modification time are what they were before the write.
    // What differs is the content and the change time, which utimensat() cannot set.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("x.zip").c_str(), times, 0), 0);
    gate.pass();
    // A second visit to the gate shows that the change was noticed, since an unnoticed one would
    // have let the first attempt finish.
    ASSERT_TRUE(gate.reached()) << "no second attempt: " << errSoFar();
    gate.pass();
    ASSERT_EQ(finish(pid).code, 0) << errSoFar();
    EXPECT_NE(errSoFar().find("changed by another program during this run"), std::string::npos) << errSoFar();
    const std::string result = readFile(path("x.zip"));
    // The new comment can only come from reading the archive again; a result built from the first
    // reading would say "first comment".
    EXPECT_NE(result.find("other comment"), std::string::npos) << "the comment of the archive as it is now";
    EXPECT_EQ(sorted(names("x.zip")), (std::vector<std::string> {"a.txt", "b.txt"}));
}

TEST_F(ZipperTest, FilesThatLookLikeTheZippersOwnAreZippedAndOnlyOurOwnAreRemoved)
{
    // A user's files named like ours, one of them where this archive's lock file goes.
    const std::map<std::string, std::string> users {{".n.zip.pkzip-tmp-999999-7", "a user's file"},
                                                    {".notes.pkzip-lock", "notes"},
                                                    {".n.zip.pkzip-lock", "not a lock"}};
    for (const auto& [name, data] : users)
        write("n/" + name, data);
    write("n/a.txt", "a");
    // Another zipper's run in progress in the same folder: its temporary and lock files exist.
    Gate gate(logs_ + "/gate");
    // This run is held at the gate until the next one is over. other.zip itself does not exist
    // yet, so it is not among the names expected in n.zip.
    const pid_t other = start({"-q", "n/other.zip", "n/a.txt"}, RunSpec {.env = gate.env()});
    ASSERT_TRUE(gate.reached()) << errSoFar();
    const std::vector<std::string> running = litter(path("n"));
    // litter() goes by the look of a name and so lists the user's files too: 3 of theirs and 2 of
    // the running zipper make 5.
    ASSERT_EQ(running.size(), users.size() + 2) << "the other run's temporary and lock file";

    // Started without the gate's variable, so it runs through while the other run's files are
    // still there to be met.
    const RunResult r = run({"n/n.zip", "n/*.*"});
    gate.pass();
    EXPECT_EQ(finish(other).code, 0);
    ASSERT_EQ(r.code, 0) << r.err;
    expectMessageFormat(r.err);
    for (const auto& n : running) {
        if (users.count(n))
            continue;
        // Two names are left once the user's are passed over. The one that is not the lock of
        // other.zip must be the temporary file, and each has its own wording in the message.
        const bool isLock = n == ".other.zip.pkzip-lock";
        EXPECT_NE(r.err.find("\"n/" + n + "\": " + (isLock ? "lock" : "temporary") + " file of a zipper, skipped"),
                  std::string::npos)
            << r.err;
    }
    std::vector<std::string> zipped {"a.txt"};
    for (const auto& [name, data] : users)
        zipped.push_back(name);
    EXPECT_EQ(sorted(names("n/n.zip")), sorted(zipped));
    const auto entries = readZip("n/n.zip");
    for (const auto& [name, data] : users) {
        // ".n.zip.pkzip-lock" stands exactly where the lock of n.zip would go, so its bytes show
        // that it was neither overwritten nor removed.
        EXPECT_EQ(readFile(path("n/" + name)), data) << name << " must survive";
        EXPECT_EQ(entries.at(name).data, data);
    }
    // Once the other run is over, only the user's files are left.
    std::vector<std::string> left;
    for (const auto& [name, data] : users)
        left.push_back(name);
    EXPECT_EQ(litter(path("n")), sorted(left));
}

class LongName : public ZipperTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LongName, WorksUpToTheLongestFileName)
{
    const std::string& name = GetParam();
    write("src/a.txt", "a");
    const RunResult first = run({name, "src/a.txt"});
    ASSERT_EQ(first.code, 0) << first.err;
    write("src/b.txt", "b");
    // The first run creates the archive and this one updates it, so both ways are tried with the
    // long name.
    const RunResult second = run({name, "src/*.*"});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(sorted(names(name)), (std::vector<std::string> {"a.txt", "b.txt"}));
    EXPECT_EQ(listDir(dir_), sorted({name, "src"})) << "no lock or temporary file left";
}

// Builds a name of exactly `bytes` bytes, ".zip" included, without splitting a unit of several
// bytes. `bytes` must be at least 4, or `bytes - 4` wraps around.
std::string nameOfBytes(size_t bytes, const std::string& unit = "n")
{
    std::string s;
    while (s.size() + unit.size() + 4 <= bytes)
        s += unit;
    // Fills what whole units leave over. For 255 bytes of a two-byte unit the loop stops at 250,
    // one 'x' makes 251, and ".zip" makes 255.
    s.resize(bytes - 4, 'x');
    return s + ".zip";
}

// A lock name shaped like ".n.zip.pkzip-lock" is 12 bytes longer than the archive's name. So 243
// gives 255 bytes, the usual limit for a file name, and 244 goes one over it.
INSTANTIATE_TEST_SUITE_P(Zipper, LongName,
                         ::testing::Values(nameOfBytes(218), nameOfBytes(219), nameOfBytes(232), nameOfBytes(243),
                                           nameOfBytes(244), nameOfBytes(255), nameOfBytes(255, "\xc3\xa9")),
                         [](const auto& p) {
                             // Test names must be unique and hold no odd characters. 255 occurs
                             // twice, and the first byte tells the two apart.
                             return std::to_string(p.param.size()) + (p.param[0] == 'n' ? "Bytes" : "BytesOfUtf8");
                         });

// Users and groups made for a test, removed afterwards.
class Accounts {
public:
    Accounts()
    {
        // The process id keeps test processes running side by side from using the same accounts,
        // and at most five digits keep the names short.
        prefix_ = "pkz" + std::to_string(::getpid() % 100000);
        // Once ok_ is false, the `&&` below skips the remaining commands, so nothing is created
        // without root or after a failure.
        ok_ = ::geteuid() == 0 && !capture("command -v useradd").empty();
        for (const char* g : kGroups)
            ok_ = ok_ && sh("groupadd " + prefix_ + g);
        // "run" is in the group "team" only as a supplementary group, as a daemon's peer would be.
        for (const auto& [u, g, more] :
             {std::tuple {"own", "team", ""}, {"run", "solo", "team"}, {"web", "else", ""}}) {
            // An empty `more` starts with the terminating zero, so no -G option is given.
            const std::string also = *more ? " -G " + prefix_ + more : std::string();
            ok_ = ok_ && sh("useradd -M -N -s /usr/sbin/nologin -g " + prefix_ + g + also + " " + prefix_ + u);
        }
    }
    ~Accounts()
    {
        // Users go first, because groupdel refuses a group that is still some user's primary
        // group. This also runs after a setup that stopped halfway, so errors about absent names
        // are hidden and results ignored.
        for (const char* u : {"own", "run", "web"})
            sh("userdel " + prefix_ + u + " 2>/dev/null");
        for (const char* g : kGroups)
            sh("groupdel " + prefix_ + g + " 2>/dev/null");
    }
    bool ok() const { return ok_; }
    std::string user(const std::string& who) const { return prefix_ + who; }
    uid_t uid(const std::string& who) const
    {
        const passwd* p = ::getpwnam(user(who).c_str());
        // An unknown name gives 0, which is also root's id, so callers check ok() first. The same
        // holds for gid().
        return p ? p->pw_uid : 0;
    }
    gid_t gid(const std::string& group) const
    {
        const struct group* g = ::getgrnam(user(group).c_str());
        return g ? g->gr_gid : 0;
    }
    // The account must exist, which ok() vouches for.
    RunSpec::Account account(const std::string& who) const
    {
        const passwd* p = ::getpwnam(user(who).c_str());
        RunSpec::Account a {p->pw_uid, p->pw_gid, {}};
        int n = 16;
        a.groups.resize(16);
        ::getgrouplist(p->pw_name, p->pw_gid, a.groups.data(), &n);
        // getgrouplist() leaves in n how many groups it found, the primary one included. "run"
        // gives 2, solo and team, so the 16 slots are cut to 2.
        a.groups.resize(static_cast<size_t>(std::max(n, 0)));
        return a;
    }

private:
    static constexpr const char* kGroups[] = {"team", "else", "solo"};
    static bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
    std::string prefix_;
    bool ok_ = false;
};

struct Sharing {
    std::string name;
    std::string group;  // of the archive, owned by "own"
    mode_t mode;
    std::string acl;  // setfacl -m argument, "" for none
    std::string runAs;  // "root" or an account
    int code;
    std::string owner;  // afterwards, when the run succeeds
    std::string oldOwner = "own";  // of the archive before the run: an account or "root"
};

class SharedArchive : public ZipperTest, public ::testing::WithParamInterface<Sharing> {};

TEST_P(SharedArchive, KeepsOwnerGroupModeAclAndAttributesOrRefuses)
{
    const Sharing& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create users and a group";
    const Accounts acc;
    if (!acc.ok())
        GTEST_SKIP() << "cannot create users and groups (useradd/groupadd)";
    const std::string dir = path("shared"), zip = path("shared/shared.zip");
    fs::create_directory(dir);
    // The folder belongs to root and team with mode 0775, so members of team can create and rename
    // files in it. That lets "run" replace an archive it does not own.
    ASSERT_EQ(::chown(dir.c_str(), 0, acc.gid("team")), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0775), 0);
    write("src/a.txt", "a");
    write("src/b.txt", "b");
    write("src/c.txt", "c");
    ASSERT_EQ(run({"-q", "shared/shared.zip", "src/a.txt"}).code, 0);
    // root is not one of the made accounts, so it is handled apart. An empty RunSpec runs the
    // zipper as the test itself, which is root here.
    const auto uidOf = [&](const std::string& who) { return who == "root" ? uid_t {0} : acc.uid(who); };
    const auto accountOf
        = [&](const std::string& who) { return who == "root" ? RunSpec {} : RunSpec {.as = acc.account(who)}; };
    ASSERT_EQ(::chown(zip.c_str(), uidOf(c.oldOwner), acc.gid(c.group)), 0);
    ASSERT_EQ(::chmod(zip.c_str(), c.mode), 0);
    int status = 0;
    if (!c.acl.empty()) {
        std::string acl = c.acl;
        // Puts the made account names into the ACL: "u:web:r--" becomes "u:pkz123web:r--" when the
        // prefix is pkz123. The inner loop ends because the longer name no longer matches ":web:".
        for (const char* who : {"own", "run", "web"})
            for (size_t at; (at = acl.find(std::string(":") + who + ":")) != std::string::npos;)
                acl.replace(at + 1, std::strlen(who), acc.user(who));
        // Has to come after chmod(), which on a file with an ACL changes the mask instead of the
        // owning group's entry.
        capture("setfacl -m " + acl + " " + shellQuote(zip), &status);
        ASSERT_EQ(status, 0) << acl;
    }
    capture("setfattr -n user.note -v 'kept by every zipper' " + shellQuote(zip), &status);
    if (status != 0)
        GTEST_SKIP() << "the file system takes no user attributes";
    // Only root may read and set these, and root keeps them too.
    const bool trusted = c.runAs == "root"
        && std::system(("setfattr -n trusted.note -v 'kept by root' " + shellQuote(zip) + " 2>/dev/null").c_str()) == 0;
    // -c leaves out the header naming owner and group, so the texts can be compared even when the
    // owner changes.
    const auto acl = [&] { return capture("getfacl -cp " + shellQuote(zip)); };
    const auto note
        = [&] { return capture("getfattr --only-values -n user.note " + shellQuote(zip) + " 2>/dev/null"); };
    // Taken when owner, mode, ACL and attributes are all set, so that any difference later comes
    // from the zipper.
    const std::string aclBefore = acl(), bytesBefore = readFile(zip);
    struct stat before {};
    ASSERT_EQ(::stat(zip.c_str(), &before), 0);

    const RunResult r = run({"shared/shared.zip", "src/b.txt"}, accountOf(c.runAs));
    ASSERT_EQ(r.code, c.code) << r.err;
    expectMessageFormat(r.err);
    struct stat after {};
    ASSERT_EQ(::stat(zip.c_str(), &after), 0);
    EXPECT_EQ(litter(dir), std::vector<std::string> {});
    if (c.code != 0) {
        EXPECT_NE(r.err.find("cannot keep the group '" + acc.user(c.group) + "' of the file"), std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(zip), bytesBefore);
        // The same inode shows that the file was left in place, not replaced by an equal copy.
        EXPECT_EQ(after.st_ino, before.st_ino);
        return;
    }
    EXPECT_EQ(after.st_uid, uidOf(c.owner));
    EXPECT_EQ(after.st_gid, before.st_gid);
    // 07777 drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    // Needed besides the mode, whose group bits show the mask once there is an ACL. In
    // "RootKeepsOwnerAclAndNote" the mode is 0640 while the owning group has no rights, so a copy
    // of the mode alone would give it read access.
    EXPECT_EQ(acl(), aclBefore);
    EXPECT_EQ(note(), "kept by every zipper");
    if (trusted) {
        EXPECT_EQ(capture("getfattr --only-values -n trusted.note " + shellQuote(zip) + " 2>/dev/null"),
                  "kept by root");
    }
    // The archive's owner before the run still reads and updates it.
    const RunResult again = run({"shared/shared.zip", "src/c.txt"}, accountOf(c.oldOwner));
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(sorted(names("shared/shared.zip")), (std::vector<std::string> {"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(acl(), aclBefore);
}

// In the refused case mode 0666 lets "run" read and write the archive, so the group "else", which
// it is not in, is what stops the run.
INSTANTIATE_TEST_SUITE_P(
    Zipper, SharedArchive,
    ::testing::Values(
        // Another member of the group cannot give the archive away: it becomes theirs, with the group and mode it had.
        Sharing {"GroupMemberUpdates", "team", 0660, "", "run", 0, "run"},
        Sharing {"GroupMemberUpdatesWithAcl", "team", 0660, "u:web:r--", "run", 0, "run"},
        Sharing {"RootKeepsOwnerAclAndNote", "team", 0640, "g::---,m::r--,u:web:r--", "root", 0, "own"},
        // Root's rights cannot be lost: a member replaces root's team archive, group, mode and ACL kept.
        Sharing {"MemberUpdatesRootsTeamArchive", "team", 0664, "", "run", 0, "run", "root"},
        Sharing {"MemberUpdatesRootsTeamArchiveWithAcl", "team", 0660, "u:web:r--", "run", 0, "run", "root"},
        // Its group cannot be kept by someone not in it: refused, nothing written.
        Sharing {"GroupNotOursIsRefused", "else", 0666, "", "run", 9, ""}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace zt
