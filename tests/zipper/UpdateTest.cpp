// Updating an archive: replaced, added and kept entries; files that cannot be zipped.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "Harness.h"

namespace zt {
namespace {

void setMtime(const std::string& p, time_t t)
{
    utimbuf u {t, t};
    ASSERT_EQ(::utime(p.c_str(), &u), 0);
}

TEST_F(ZipperTest, UpdateReplacesAddsAndKeepsOthersBitForBit)
{
    write("src/keep.txt", textData(20000, 1));
    write("src/change.txt", "old text");
    write("src/big.txt", textData(6u << 20, 2));
    ASSERT_EQ(run({"-9", "out.zip", "src/*.*"}).code, 0);
    const auto before = readZip("out.zip");

    std::filesystem::remove(path("src/keep.txt"));  // gone from the folder, kept in the archive
    write("src/change.txt", "new text, longer than before");
    setMtime(path("src/change.txt"), 1600000000);
    write("src/new.txt", "new file");
    const RunResult r = run({"-1", "out.zip", "src/*.*"});  // another level: kept entries must not be recompressed
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 added, 1 replaced, 1 unchanged, 1 other entries kept"), std::string::npos) << r.out;
    const auto after = readZip("out.zip");
    ASSERT_EQ(after.size(), 4u);
    EXPECT_TRUE(after.at("keep.txt").raw == before.at("keep.txt").raw);
    EXPECT_TRUE(after.at("big.txt").raw == before.at("big.txt").raw);
    EXPECT_EQ(after.at("change.txt").data, "new text, longer than before");
    EXPECT_EQ(after.at("change.txt").unixMtime, 1600000000);
    EXPECT_EQ(after.at("new.txt").data, "new file");
    unzipTest("out.zip");
}

TEST_F(ZipperTest, UpdateOfAnotherZippersArchiveKeepsItsEntries)
{
    write("src/a.txt", textData(10000, 3));
    write("src/b.txt", textData(10000, 4));
    ASSERT_EQ(std::system(("cd '" + dir_ + "/src' && zip -q -9 -z ../other.zip a.txt b.txt </dev/null").c_str()), 0);
    const auto before = readZip("other.zip");
    write("src/b.txt", "replaced");
    ASSERT_EQ(run({"other.zip", "src/b.txt"}).code, 0);
    const auto after = readZip("other.zip");
    EXPECT_TRUE(after.at("a.txt").raw == before.at("a.txt").raw);
    EXPECT_EQ(after.at("b.txt").data, "replaced");
    unzipTest("other.zip");
}

TEST_F(ZipperTest, RezipOfUnchangedFilesLeavesArchiveAsItIs)
{
    write("src/a.txt", textData(5000, 5));
    write("src/b.txt", textData(5000, 6));
    ASSERT_EQ(run({"out.zip", "src"}).code, 0);
    const std::string bytes = readFile(path("out.zip"));
    struct stat st1 {
    }, st2 {};
    ::stat(path("out.zip").c_str(), &st1);
    RunResult r = run({"out.zip", "src"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("2 unchanged"), std::string::npos) << r.out;
    ::stat(path("out.zip").c_str(), &st2);
    EXPECT_EQ(st1.st_ino, st2.st_ino) << "archive was rewritten";
    EXPECT_EQ(readFile(path("out.zip")), bytes);

    // Same size and time but other content: the CRC tells them apart, near the
    // start of a small file as near the end of one read in several steps, and of
    // one read in pieces by the writer.
    write("src/b.txt", textData(900000, 6));
    write("src/c.txt", textData(5000000, 7));
    ASSERT_EQ(run({"out.zip", "src"}).code, 0);
    for (const auto& [name, at] :
         {std::pair {"a.txt", 100}, std::pair {"b.txt", 899000}, std::pair {"c.txt", 4990000}}) {
        const std::string file = std::string("src/") + name;
        struct stat sa {};
        ::stat(path(file).c_str(), &sa);
        std::string other = readFile(path(file));
        other[at] = other[at] == 'x' ? 'y' : 'x';
        write(file, other);
        setMtime(path(file), sa.st_mtime);
        r = run({"out.zip", "src"});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find("1 replaced, 2 unchanged"), std::string::npos) << name << ": " << r.out;
        EXPECT_EQ(readZip("out.zip").at(name).data, other) << name;
    }
    unzipTest("out.zip");
}

TEST_F(ZipperTest, DamagedLocalHeaderOfAKeptEntryLeavesTheArchiveUntouched)
{
    // The last entry's header lies past a large one, so it is read on its own.
    write("src/a.txt", textData(3000, 1));
    write("src/b.bin", randomData(600000, 2));
    write("src/c.txt", textData(3000, 3));
    ASSERT_EQ(run({"out.zip", "src"}).code, 0);
    std::string bytes = readFile(path("out.zip"));
    const size_t c = bytes.rfind(std::string("PK\3\4", 4));
    ASSERT_NE(c, std::string::npos);
    ASSERT_GT(c, 600000u);
    bytes[c + 1] = 'X';
    writeFile(path("out.zip"), bytes);

    write("src/d.txt", "new");
    const RunResult r = run({"out.zip", "src"});
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_NE(r.err.find("damaged (entry \"c.txt\")"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("out.zip")), bytes);
    EXPECT_EQ(listDir(dir_), (std::vector<std::string> {"out.zip", "src"}));
}

TEST_F(ZipperTest, UnreadableFileIsReportedAndKeepsItsOldEntry)
{
    write("src/secret.txt", "old secret");
    write("src/open.txt", "open");
    ASSERT_EQ(run({"out.zip", "src/*.*"}).code, 0);
    write("src/secret.txt", "new secret");
    write("src/open.txt", "open, changed");
    write("src/fresh.txt", "fresh");
    ::chmod(path("src/secret.txt").c_str(), 0);
    write("src/only-new-and-unreadable.txt", "x");
    ::chmod(path("src/only-new-and-unreadable.txt").c_str(), 0);
    // Root reads everything: run as an ordinary user in a folder that user may write.
    ::chmod(dir_.c_str(), 0777);
    ::chmod(path("src").c_str(), 0777);
    // The archive is theirs: one whose owner and group they cannot keep is refused.
    ASSERT_EQ(::chown(path("out.zip").c_str(), 65534, 65534), 0);
    const RunResult r = run({"out.zip", "src/*.*"}, RunSpec {.asNobody = true});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("\"src/secret.txt\": cannot open: Permission denied, old entry kept"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\"src/only-new-and-unreadable.txt\": cannot open: Permission denied, skipped"),
              std::string::npos)
        << r.err;
    expectMessageFormat(r.err);
    const auto got = readZip("out.zip");
    EXPECT_EQ(got.size(), 3u);
    EXPECT_EQ(got.at("secret.txt").data, "old secret");
    EXPECT_EQ(got.at("open.txt").data, "open, changed");
    EXPECT_EQ(got.at("fresh.txt").data, "fresh");
    unzipTest("out.zip");
}

TEST_F(ZipperTest, FifoIsSkippedWithoutHanging)
{
    write("src/a.txt", "a");
    write("src/pipe", "old entry of the same name");
    ASSERT_EQ(run({"out.zip", "src/*.*"}).code, 0);
    std::filesystem::remove(path("src/pipe"));
    ASSERT_EQ(::mkfifo(path("src/pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(path("src/newpipe").c_str(), 0644), 0);
    const RunResult r = run({"out.zip", "src/*.*"}, RunSpec {.timeoutSeconds = 60});
    ASSERT_FALSE(r.timedOut) << "the zipper blocked on a FIFO";
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("\"src/pipe\": a FIFO, skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"src/newpipe\": a FIFO, skipped"), std::string::npos) << r.err;
    const auto got = readZip("out.zip");
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at("pipe").data, "old entry of the same name");
}

TEST_F(ZipperTest, SymbolicLinksAreFollowedAndLoopsReported)
{
    write("data/real.txt", "real");
    std::filesystem::create_directories(path("src/sub"));
    std::filesystem::create_symlink("../data/real.txt", path("src/link.txt"));
    std::filesystem::create_symlink("..", path("src/sub/up"));  // a folder loop
    std::filesystem::create_symlink("self", path("src/self"));  // a link loop
    const RunResult r = run({"-r", "out.zip", "src"}, RunSpec {.timeoutSeconds = 60});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("\"src/sub/up\": symbolic link loop"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"src/self\": symbolic link loop"), std::string::npos) << r.err;
    EXPECT_EQ(names("out.zip"), std::vector<std::string> {"link.txt"});
    EXPECT_EQ(readZip("out.zip").at("link.txt").data, "real");
}

TEST_F(ZipperTest, ArchiveAndItsLockNeverGoIntoItself)
{
    write("a.txt", "a");
    for (int i = 0; i < 2; ++i) {
        const RunResult r = run({"out.zip", "*.*"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(names("out.zip"), std::vector<std::string> {"a.txt"});
    }
    EXPECT_EQ(listDir(dir_), (std::vector<std::string> {"a.txt", "out.zip"}));

    // Nor under another name: known by what it is, not by what it is called.
    // (Runs that change nothing, as replacing the archive would leave the hard link behind.)
    write("b.txt", "b");
    ASSERT_EQ(run({"out.zip", "*.*"}).code, 0);
    ASSERT_EQ(::link(path("out.zip").c_str(), path("hard.zip").c_str()), 0);
    ASSERT_EQ(::symlink("out.zip", path("soft.zip").c_str()), 0);
    for (const auto& args : {std::vector<std::string> {"out.zip", "*.*"}, {"-r", "out.zip", "."}}) {
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(names("out.zip"), (std::vector<std::string> {"a.txt", "b.txt"}));
    }
}

}  // namespace
}  // namespace zt
