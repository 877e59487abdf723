// Many small files are opened and read in batches where the system has io_uring, and one
// at a time where it has not: both ways must give the same archives, and the same answers
// to files that change, are replaced or are no longer in the page cache.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Harness.h"

namespace zt {
namespace {

struct ReadPath {
    std::string name;
    bool plain;  // the one-at-a-time calls, as on a system without io_uring
};

class BatchedRead : public ZipperTest, public ::testing::WithParamInterface<ReadPath> {
protected:
    static constexpr int kFiles = 48;

    static std::string content(int i)
    {
        // 1 byte to 60 KiB, compressible and not, with one larger file read in steps.
        const size_t size = i == 7 ? 300000 : 1 + static_cast<size_t>(i) * 1270;
        return i % 3 == 0 ? randomData(size, static_cast<unsigned>(i)) : textData(size, static_cast<unsigned>(i));
    }
    static std::string name(int i) { return "f" + std::to_string(100 + i) + ".dat"; }

    void writeAll()
    {
        for (int i = 0; i < kFiles; ++i)
            write("src/" + name(i), content(i));
        write("src/empty.dat", "");
    }

    // Runs the zipper with its readers held back until every file is listed, so that
    // the files queue up and are read in batches; `meanwhile` runs while they wait.
    RunResult zipHeld(const std::vector<std::string>& args, const std::function<void()>& meanwhile = {})
    {
        const std::string gate = logs_ + "/gate";
        RunSpec spec {.env = {{"PKZIP_TEST_READ_GATE", gate}}};
        if (GetParam().plain)
            spec.env["PKZIP_TEST_NO_URING"] = "1";
        std::filesystem::remove(gate + ".listed");
        const int n = runs_;
        const pid_t pid = start(args, spec);
        // The listing goes on while the readers wait, and says when it is over.
        if (!waitUntil([&] { return std::filesystem::exists(gate) && std::filesystem::exists(gate + ".listed"); },
                       60)) {
            ADD_FAILURE() << "the zipper never came to read with every file listed";
            return finish(pid, spec);
        }
        if (meanwhile)
            meanwhile();
        std::filesystem::remove(gate);
        RunResult r = finish(pid, spec);
        r.out = readFile(logs_ + "/out" + std::to_string(n));
        r.err = readFile(logs_ + "/err" + std::to_string(n));
        return r;
    }

    void expectAllIn(const std::string& archive)
    {
        const auto got = readZip(archive);
        ASSERT_EQ(got.size(), static_cast<size_t>(kFiles + 1));
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(got.at(name(i)).data, content(i)) << name(i);
        EXPECT_TRUE(unzipTest(archive));
    }
};

TEST_P(BatchedRead, ZipsAndRezipsWhatEachFileHolds)
{
    writeAll();
    RunResult r = zipHeld({"out.zip", "src"});
    ASSERT_EQ(r.code, 0) << r.err;
    expectAllIn("out.zip");
    const std::string first = readFile(path("out.zip"));

    r = zipHeld({"out.zip", "src"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(std::to_string(kFiles + 1) + " unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(path("out.zip")), first);

    // Changed without its size or time changing, and replaced by another file after the
    // listing: each is told apart.
    struct stat st {};
    ::stat(path("src/" + name(10)).c_str(), &st);
    std::string other = content(10);
    other[other.size() / 2] ^= 1;
    write("src/" + name(10), other);
    setMtime(path("src/" + name(10)), st.st_mtime);
    r = zipHeld({"out.zip", "src"}, [&] {
        std::string same = content(20);
        same[0] ^= 1;
        write("src/other.tmp", same);
        std::filesystem::rename(path("src/other.tmp"), path("src/" + name(20)));
        ASSERT_EQ(::mkfifo(path("src/fifo.tmp").c_str(), 0600), 0);
        std::filesystem::rename(path("src/fifo.tmp"), path("src/" + name(21)));
    });
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("\"src/" + name(20) + "\": replaced by another file since it was listed, old entry kept"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\"src/" + name(21) + "\": replaced by another file since it was listed, old entry kept"),
              std::string::npos)
        << r.err;
    const auto got = readZip("out.zip");
    EXPECT_EQ(got.at(name(10)).data, other);
    EXPECT_EQ(got.at(name(20)).data, content(20));
    EXPECT_EQ(got.at(name(21)).data, content(21));
    EXPECT_EQ(got.at(name(11)).data, content(11));
    EXPECT_TRUE(unzipTest("out.zip"));
}

// A file out of the page cache makes a non-blocking read come back empty-handed; it is
// read all the same.
TEST_P(BatchedRead, FilesOutOfThePageCacheAreReadWhole)
{
    writeAll();
    for (const auto& f : listDir(path("src"))) {
        const int fd = ::open(path("src/" + f).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    const RunResult r = zipHeld({"out.zip", "src"});
    ASSERT_EQ(r.code, 0) << r.err;
    expectAllIn("out.zip");
}

INSTANTIATE_TEST_SUITE_P(Zipper, BatchedRead,
                         ::testing::Values(ReadPath {"Batched", false}, ReadPath {"OneAtATime", true}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace zt
