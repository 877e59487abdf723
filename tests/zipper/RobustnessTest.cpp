// Never losing an archive: killed zippers, concurrent zippers, a full disk; ZIP64.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Harness.h"
#include "base/Errors.h"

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

// A sanitizer's runtime needs address space, threads and descriptors of its own, more
// than the tightest limits here leave.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct LimitCase {
    std::string name;
    RunSpec spec;
    bool mustFail;  // the limit leaves too few threads whatever else runs on the machine
    bool asNobody = false;  // the process limit binds only once the zipper is not root
};

class Limits : public ZipperTest, public ::testing::WithParamInterface<LimitCase> {};

// Whatever gives out (threads, memory, descriptors), the run ends with a message and
// exit 1, or succeeds; it never aborts, and leaves neither its lock nor its temporary file.
TEST_P(Limits, EndTheRunCleanlyWithTheArchiveAsItWas)
{
    const LimitCase& c = GetParam();
    if (c.asNobody && ::geteuid() != 0)
        GTEST_SKIP() << "a process limit for another user needs root to switch to nobody";
    if (kSanitized && (c.spec.addressSpaceLimit > 0 || c.spec.processLimit > 0))
        GTEST_SKIP() << "the sanitizer's runtime cannot start within this limit";
    write("src/a.txt", "old a");
    ASSERT_EQ(run({"-q", "out.zip", "src/a.txt"}).code, 0);
    const std::string old = readFile(path("out.zip"));
    for (int i = 0; i < 40; ++i)
        write("src/f" + std::to_string(i) + ".txt", textData(20000 + static_cast<size_t>(i) * 500, i));
    write("src/big.txt", textData(6u << 20, 99));  // read by the writing thread, in pieces
    write("src/a.txt", "new a");
    if (c.asNobody) {
        ::chmod(dir_.c_str(), 0777);
        ASSERT_EQ(::chown(path("out.zip").c_str(), 65534, 65534), 0);
    }
    RunSpec spec = c.spec;
    spec.asNobody = c.asNobody;
    const RunResult r = run({"-q", "out.zip", "src"}, spec);
    if (c.asNobody && r.code == 127)
        GTEST_SKIP() << "nobody has other processes running here: the limit stops the zipper from starting";
    ASSERT_TRUE(r.code == 0 || r.code == 1) << "exit " << r.code << "\n" << r.err;
    if (c.mustFail) {
        EXPECT_EQ(r.code, 1);
    }
    if (r.code == 1) {
        EXPECT_TRUE(r.err.find("cannot start a thread") != std::string::npos
                    || r.err.find("out of memory") != std::string::npos
                    || r.err.find("Cannot allocate memory") != std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("(archive left as it was)"), std::string::npos) << r.err;
        expectMessageFormat(r.err);
        EXPECT_EQ(readFile(path("out.zip")), old);
    } else {
        EXPECT_EQ(names("out.zip").size(), 42u);
        EXPECT_EQ(readZip("out.zip")["a.txt"].data, "new a");
    }
    EXPECT_EQ(listDir(dir_), (std::vector<std::string> {"out.zip", "src"})) << "lock or temporary file left";
}

// As many pool threads as the zipper starts: one for each core this process may run on.
const unsigned kCores = pkzip::usableCores();
using Env = std::map<std::string, std::optional<std::string>>;

// PKZIP_TEST_THREAD_STARTS lets that many threads start and fails the next: the pool's
// threads come first (one per core), then the listing's.
INSTANTIATE_TEST_SUITE_P(
    Zipper, Limits,
    ::testing::Values(LimitCase {"NoThreadStarts", RunSpec {.env = Env {{"PKZIP_TEST_THREAD_STARTS", "0"}}}, true},
                      LimitCase {"OnePoolThreadStarts", RunSpec {.env = Env {{"PKZIP_TEST_THREAD_STARTS", "1"}}},
                                 kCores > 1},
                      LimitCase {"ThePoolStartsButNotTheListing",
                                 RunSpec {.env = Env {{"PKZIP_TEST_THREAD_STARTS", std::to_string(kCores)}}}, true},
                      LimitCase {"AddressSpace15MB", RunSpec {.addressSpaceLimit = 15000L << 10}, false},
                      LimitCase {"AddressSpace30MB", RunSpec {.addressSpaceLimit = 30000L << 10}, false},
                      LimitCase {"AddressSpace60MB", RunSpec {.addressSpaceLimit = 60000L << 10}, false},
                      // The zipper itself is the user's one process: no thread at all.
                      LimitCase {"OneProcessForTheUser", RunSpec {.processLimit = 1}, true, true},
                      LimitCase {"ThreeProcessesForTheUser", RunSpec {.processLimit = 3}, false, true}),
    [](const auto& p) { return p.param.name; });

// Without descriptors to read the folder with, the run is a read failure, never "nothing
// matched"; wherever the descriptors give out, the outcome is exit 1 or a complete archive.
TEST_F(ZipperTest, TooFewDescriptorsIsAReadFailureNeverNothingMatched)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own";
    for (int i = 0; i < 30; ++i)
        write("src/f" + std::to_string(i) + ".txt", textData(5000, i));
    const RunResult r = run({"new.zip", "src"}, RunSpec {.openFileLimit = 4});
    EXPECT_EQ(r.code, 1) << r.err;
    // Where the descriptors give out first (the folder, or the archive's lock) depends on the run.
    EXPECT_NE(r.err.find(": Too many open files"), std::string::npos) << r.err;
    expectMessageFormat(r.err);
    EXPECT_EQ(listDir(dir_), std::vector<std::string> {"src"});

    write("a.txt", "a");
    ASSERT_EQ(run({"-q", "out.zip", "a.txt"}).code, 0);
    const std::string old = readFile(path("out.zip"));
    for (const long limit : {4L, 5L, 6L, 7L, 8L, 10L, 12L, 16L}) {
        SCOPED_TRACE(limit);
        const RunResult l = run({"-q", "out.zip", "src", "src/*.none"}, RunSpec {.openFileLimit = limit});
        ASSERT_TRUE(l.code == 1 || l.code == 2) << "exit " << l.code << "\n" << l.err;  // 2: src/*.none
        if (l.code == 1) {
            EXPECT_NE(l.err.find("Too many open files"), std::string::npos) << l.err;
            EXPECT_EQ(l.err.find("\"src\": nothing matched"), std::string::npos) << l.err;
            EXPECT_EQ(readFile(path("out.zip")), old);
        } else {
            EXPECT_EQ(names("out.zip").size(), 31u);
            writeFile(path("out.zip"), old);
        }
        EXPECT_EQ(listDir(dir_), (std::vector<std::string> {"a.txt", "out.zip", "src"}));
    }
}

}  // namespace
}  // namespace zt
