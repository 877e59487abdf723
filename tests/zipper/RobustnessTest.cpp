// Never losing an archive: killed zippers, concurrent zippers, a full disk; ZIP64.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Harness.h"

namespace zt {
namespace {

std::vector<std::string> tempFiles(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& n : listDir(dir))
        if (n.find(".pkzip-tmp-") != std::string::npos)
            v.push_back(n);
    return v;
}

TEST_F(ZipperTest, KilledDuringALargeWriteLeavesTheOldArchiveIntact)
{
    write("src/small.txt", "small");
    ASSERT_EQ(run({"out.zip", "src/small.txt"}).code, 0);
    const std::string old = readFile(path("out.zip"));
    // Compressible, so that the highest level is slow enough to be caught in the middle of writing.
    write("src/large.bin", textData(48u << 20, 1));

    const pid_t pid = start({"-9", "out.zip", "src/*.*"});
    bool caught = false;
    for (int i = 0; i < 60000 && !caught; ++i) {
        for (const auto& t : tempFiles(dir_)) {
            struct stat st {};
            caught = caught || (::stat(path(t).c_str(), &st) == 0 && st.st_size > 0);
        }
        if (!caught)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(caught) << "never saw the temporary file being written";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    EXPECT_EQ(readFile(path("out.zip")), old);
    unzipTest("out.zip");
    EXPECT_EQ(tempFiles(dir_).size(), 1u) << "the killed zipper's temporary file is left";

    // The next run removes the dead zipper's temporary file.
    std::filesystem::remove(path("src/large.bin"));
    write("src/more.txt", "more");
    ASSERT_EQ(run({"out.zip", "src/*.*"}).code, 0);
    EXPECT_TRUE(tempFiles(dir_).empty());
    EXPECT_EQ(names("out.zip"), (std::vector<std::string> {"more.txt", "small.txt"}));
    unzipTest("out.zip");
}

TEST_F(ZipperTest, ConcurrentUpdatesOfOneArchiveKeepEveryFile)
{
    constexpr int kZippers = 6, kFiles = 40;
    std::vector<std::string> expected;
    for (int z = 0; z < kZippers; ++z) {
        const std::string folder = std::string("src").append(std::to_string(z)).append("/");
        const std::string tag = std::string("z").append(std::to_string(z));
        for (int f = 0; f < kFiles; ++f) {
            const std::string name = std::string(tag).append("-").append(std::to_string(f)).append(".txt");
            write(folder + name, textData(2000 + static_cast<size_t>(f) * 300, static_cast<unsigned>(f)));
            expected.push_back(name);
        }
        write(folder + tag + "-big.txt", textData(5u << 20, static_cast<unsigned>(z)));
        expected.push_back(tag + "-big.txt");
    }
    std::sort(expected.begin(), expected.end());
    std::vector<pid_t> pids;
    for (int z = 0; z < kZippers; ++z)
        pids.push_back(start({"-q", "out.zip", "src" + std::to_string(z) + "/*.*"}));
    for (pid_t p : pids) {
        const RunResult r = finish(p);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.code, 0);
    }
    EXPECT_EQ(names("out.zip"), expected);
    unzipTest("out.zip");
    EXPECT_EQ(listDir(dir_).size(), kZippers + 1u) << "lock or temporary files left behind";
}

TEST_F(ZipperTest, FullDiskFailsCleanlyAndKeepsTheOldArchive)
{
    write("src/a.txt", "a");
    ASSERT_EQ(run({"out.zip", "src/a.txt"}).code, 0);
    const std::string old = readFile(path("out.zip"));
    write("src/big.bin", randomData(3u << 20, 2));
    // A file size limit makes the writes fail as a full disk would.
    const RunResult r = run({"out.zip", "src/*.*"}, RunSpec {.fileSizeLimit = 1 << 20});
    EXPECT_EQ(r.code, 8) << r.err;
    EXPECT_NE(r.err.find("disk full"), std::string::npos) << r.err;
    expectMessageFormat(r.err);
    EXPECT_EQ(readFile(path("out.zip")), old);
    EXPECT_TRUE(tempFiles(dir_).empty());
}

TEST_F(ZipperTest, MoreFoldersThanOpenFilesAllowedAreAllZipped)
{
    // Folders are kept open for their files' readers only while descriptors are plentiful.
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "d" + std::to_string(1000 + i) + "/f.txt";
        write("src/" + name, "file " + std::to_string(i));
        expected.push_back(name);
    }
    const RunResult r = run({"-r", "out.zip", "src"}, RunSpec {.openFileLimit = 200});
    EXPECT_EQ(r.code, 0) << r.err;
    const auto got = readZip("out.zip");
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(got.at(expected[static_cast<size_t>(i)]).data, "file " + std::to_string(i));
}

TEST_F(ZipperTest, MoreThan65535EntriesUseZip64)
{
    constexpr int kCount = 65537;
    std::filesystem::create_directories(path("many"));
    for (int i = 0; i < kCount; ++i) {
        const std::string n = std::to_string(i);
        writeFile(path("many/f" + n), n);
    }
    RunResult r = run({"-q", "out.zip", "many"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto got = readZip("out.zip");
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
    EXPECT_EQ(got.at("f65536").data, "65536");
    EXPECT_EQ(got.at("f0").data, "0");
    unzipTest("out.zip");

    // Updating reads the ZIP64 end records back.
    write("extra.txt", "one more");
    r = run({"-q", "out.zip", "extra.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    got = readZip("out.zip");
    EXPECT_EQ(got.size(), static_cast<size_t>(kCount) + 1);
    EXPECT_EQ(got.at("extra.txt").data, "one more");
    unzipTest("out.zip");
}

}  // namespace
}  // namespace zt
