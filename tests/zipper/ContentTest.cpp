// What lands in the archive: data, names, methods, times and permissions, read by other readers.
#include <sys/stat.h>

#include "Harness.h"

namespace zt {
namespace {

TEST_F(ZipperTest, EveryKindOfFileReadsBackByteForByte)
{
    const std::map<std::string, std::string> files = {
        {"my file with blanks.txt", textData(3000, 1)},
        {"Übergrößenträger ß.txt", textData(5000, 2)},
        {"日本語のファイル.txt", "kanji"},
        {"empty", ""},
        {"noise.bin", randomData(300000, 3)},
        // Larger than one piece, so it is deflated in parallel pieces.
        {"big.txt", textData(9u << 20, 4)},
        {"big-mixed.bin", randomData(5u << 20, 5) + textData(4u << 20, 6)},
    };
    for (const auto& [name, data] : files)
        write("src/" + name, data);
    for (const char* level : {"-0", "-1", "-6", "-9"}) {
        SCOPED_TRACE(level);
        std::filesystem::remove(path("out.zip"));
        const RunResult r = run({level, "-q", "out.zip", "src/*.*"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        const auto got = readZip("out.zip");
        ASSERT_EQ(got.size(), files.size());
        for (const auto& [name, data] : files) {
            ASSERT_TRUE(got.count(name)) << name;
            EXPECT_TRUE(got.at(name).data == data) << name;
        }
        unzipTest("out.zip");
        if (std::string(level) == "-0") {
            for (const auto& [name, e] : got)
                EXPECT_EQ(e.method, 0) << name;
        } else {
            EXPECT_EQ(got.at("noise.bin").method, 0) << "incompressible file is stored";
            EXPECT_EQ(got.at("empty").method, 0);
            EXPECT_EQ(got.at("big.txt").method, 8);
            EXPECT_EQ(got.at("big-mixed.bin").method, 8);
            EXPECT_LT(got.at("big.txt").raw.size(), files.at("big.txt").size() / 2);
        }
    }
}

// procfs and sysfs files report size 0 and hold content: they are read to their end.
TEST_F(ZipperTest, FilesReportingSizeZeroAreStoredWithTheirContent)
{
    write("empty", "");
    RunResult r = run({"out.zip", "/proc/self/status", "/proc/version", "empty"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto got = readZip("out.zip");
    EXPECT_NE(got.at("status").data.find("Name:\tPKZIP.EXE\n"), std::string::npos) << got.at("status").data;
    EXPECT_EQ(got.at("version").data, readFile("/proc/version"));
    EXPECT_EQ(got.at("empty").data, "");
    unzipTest("out.zip");
    // A truly empty file stays unchanged; /proc/version holds what its entry does, and is kept.
    r = run({"out.zip", "/proc/version", "empty"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("archive unchanged"), std::string::npos) << r.out;

    // Beyond the cap: what fits is stored, with a warning.
    std::filesystem::remove(path("out.zip"));
    r = run({"out.zip", "/proc/self/status"}, RunSpec {.env = {{"PKZIP_TEST_UNSIZED_CAP", "100"}}});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("\"/proc/self/status\": reports size 0 and holds more than 100 bytes, the entry holds "
                         "the first 100"),
              std::string::npos)
        << r.err;
    expectMessageFormat(r.err);
    got = readZip("out.zip");
    EXPECT_EQ(got.at("status").data.size(), 100u);
    EXPECT_EQ(got.at("status").data.rfind("Name:\tPKZIP.EXE\n", 0), 0u);
}

TEST_F(ZipperTest, LargeIncompressibleFileIsStored)
{
    write("src/noise.bin", randomData(9u << 20, 9));
    ASSERT_EQ(run({"out.zip", "src/noise.bin"}).code, 0);
    const auto got = readZip("out.zip");
    EXPECT_EQ(got.at("noise.bin").method, 0);
    EXPECT_TRUE(got.at("noise.bin").data == readFile(path("src/noise.bin")));
    unzipTest("out.zip");
}

TEST_F(ZipperTest, UnixModeTimesAndUtf8FlagAreRecorded)
{
    write("src/run.sh", "#!/bin/sh\n");
    write("src/ro.txt", "read only");
    write("src/é.txt", "accent");
    ::chmod(path("src/run.sh").c_str(), 0755);
    ::chmod(path("src/ro.txt").c_str(), 0444);
    const time_t when = 1700000001;  // odd, so DOS time alone could not hold it
    for (const char* f : {"src/run.sh", "src/ro.txt", "src/é.txt"})
        setMtime(path(f), when);
    ASSERT_EQ(run({"out.zip", "src"}).code, 0);
    const auto got = readZip("out.zip");
    EXPECT_EQ(got.at("run.sh").externalAttr >> 16, 0100755u);
    EXPECT_EQ(got.at("ro.txt").externalAttr >> 16, 0100444u);
    EXPECT_EQ(got.at("ro.txt").externalAttr & 1, 1u) << "DOS read-only bit";
    for (const auto& [name, e] : got)
        EXPECT_EQ(e.unixMtime, when) << name;

    // Info-ZIP restores the modification time and decodes the name as UTF-8.
    const std::string x = path("x");
    // unzip turns a name it cannot show in the locale into #Uxxxx; a bare environment has C.
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && LC_ALL=C.UTF-8 unzip -qq out.zip -d x").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::stat((x + "/é.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, when);
    EXPECT_EQ(readFile(x + "/é.txt"), "accent");

    // The flag bit 11 of the central record: find the name, step back to its header.
    const std::string raw = readFile(path("out.zip"));
    const size_t at = raw.rfind("\xc3\xa9.txt");
    ASSERT_NE(at, std::string::npos);
    const auto flags
        = static_cast<unsigned char>(raw[at - 46 + 8]) | (static_cast<unsigned char>(raw[at - 46 + 9]) << 8);
    EXPECT_TRUE(flags & (1 << 11));
}

}  // namespace
}  // namespace zt
