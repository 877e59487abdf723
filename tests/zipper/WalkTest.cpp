// Walking source trees that are deep, linked in on themselves or oddly named.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Harness.h"

namespace zt {
namespace {

// `depth` nested folders named `name` below `top`, made by descriptor: the paths
// get longer than the system takes. `files` maps a depth to the content of a file there.
void makeChain(const std::string& top, const std::string& name, int depth, const std::map<int, std::string>& files)
{
    std::filesystem::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level <= depth; ++level) {
        if (const auto it = files.find(level); it != files.end()) {
            const int f = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(f, 0);
            ASSERT_EQ(::write(f, it->second.data(), it->second.size()), static_cast<ssize_t>(it->second.size()));
            ::close(f);
        }
        if (level == depth)
            break;
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << level;
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(sub, 0);
        ::close(fd);
        fd = sub;
    }
    ::close(fd);
}

std::string nested(const std::string& name, int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += name + "/";
    return s;
}

// Deeper than the stack of a recursive walk or the open-file limit would allow.
TEST_F(ZipperTest, DeepTreeIsWalkedUnderAnyOpenFileLimit)
{
    constexpr int kDepth = 10050;
    const std::map<int, std::string> files {{0, "top"}, {1, "one"}, {5000, "middle"}, {kDepth, "bottom"}};
    makeChain(path("src"), "d", kDepth, files);
    for (const long limit : {0L, 256L}) {
        SCOPED_TRACE(limit);
        std::filesystem::remove(path("out.zip"));
        const RunResult r = run({"-q", "-r", "out.zip", "src"}, RunSpec {.openFileLimit = limit});
        ASSERT_EQ(r.code, 0) << r.err.substr(0, 2000);
        const auto got = readZip("out.zip");
        ASSERT_EQ(got.size(), files.size());
        for (const auto& [depth, data] : files)
            EXPECT_EQ(got.at(nested("d", depth) + "f.txt").data, data) << depth;
        pythonTest("out.zip");
    }
    removeTree(path("src"));
}

// 25 folders, each with two links to the next: 2^25 paths to the last one, each listed once.
TEST_F(ZipperTest, LinkFanOutListsEveryFolderOnce)
{
    constexpr int kLevels = 25;
    for (int i = 0; i <= kLevels; ++i) {
        const std::string d = "pool/d" + std::to_string(i);
        write(d + "/f.txt", "level " + std::to_string(i));
        if (i == kLevels)
            break;
        for (const char* link : {"a", "b"})
            std::filesystem::create_directory_symlink("../d" + std::to_string(i + 1), path(d + "/" + link));
    }
    const RunResult r = run({"-q", "-r", "out.zip", "pool/d0"}, RunSpec {.timeoutSeconds = 60});
    ASSERT_FALSE(r.timedOut) << "the fan-out was walked path by path";
    EXPECT_EQ(r.code, 2) << r.err;
    expectMessageFormat(r.err);
    // Named by the first path that reached them; every other path is reported once.
    const auto got = readZip("out.zip");
    ASSERT_EQ(got.size(), kLevels + 1u);
    for (int i = 0; i <= kLevels; ++i)
        EXPECT_EQ(got.at(nested("a", i) + "f.txt").data, "level " + std::to_string(i));
    EXPECT_NE(r.err.find("\"pool/d0/a/b\": the same folder as \"pool/d0/a/a\", not listed again"), std::string::npos)
        << r.err.substr(0, 2000);
    size_t reports = 0;
    for (size_t at = 0; (at = r.err.find("not listed again", at)) != std::string::npos; ++at)
        ++reports;
    EXPECT_EQ(reports, static_cast<size_t>(kLevels));
    unzipTest("out.zip");
}

// What cannot be named is reported and skipped; everything else is zipped.
TEST_F(ZipperTest, WhatCannotBeNamedIsReportedAndSkipped)
{
    write("src/keep.txt", "kept");
    std::filesystem::create_symlink("loop2", path("src/loop1"));
    std::filesystem::create_symlink("loop1", path("src/loop2"));
    // Entry names longer than a ZIP archive can hold.
    const std::string longName(250, 'n');
    makeChain(path("src/long"), longName, 270, {{1, "shallow"}, {270, "too deep to name"}});
    const RunResult r = run({"-r", "out.zip", "src"}, RunSpec {.timeoutSeconds = 60});
    EXPECT_EQ(r.code, 2) << r.err.substr(0, 2000);
    expectMessageFormat(r.err);
    EXPECT_NE(r.err.find("\"src/loop1\": symbolic link loop, skipped"), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("File name too long, skipped"), std::string::npos) << r.err.substr(0, 2000);
    const auto got = readZip("out.zip");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at("keep.txt").data, "kept");
    EXPECT_EQ(got.at("long/" + longName + "/f.txt").data, "shallow");
    pythonTest("out.zip");
    removeTree(path("src"));
}

// A file named like the pattern is one more file it matches, never the whole answer.
TEST_F(ZipperTest, FileNamedLikeThePatternIsJustOneMoreMatch)
{
    for (const char* f : {"src/*.*", "src/?.txt", "src/a.txt", "src/b"})
        write(f, std::string("old ") + f);
    struct Case {
        std::string spec;
        std::vector<std::string> entries;
    };
    for (const Case& c : {Case {"src/*.*", {"*.*", "?.txt", "a.txt", "b"}}, Case {"src/?.txt", {"?.txt", "a.txt"}}}) {
        SCOPED_TRACE(c.spec);
        std::filesystem::remove(path("out.zip"));
        ASSERT_EQ(run({"out.zip", c.spec}).code, 0);
        // Changed files are refreshed, not left behind the literal name.
        write("src/a.txt", "new src/a.txt");
        const RunResult r = run({"out.zip", c.spec});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> got;
        for (const auto& [name, e] : readZip("out.zip"))
            got.push_back(name);
        EXPECT_EQ(got, c.entries);
        EXPECT_EQ(readZip("out.zip").at("a.txt").data, "new src/a.txt");
        write("src/a.txt", "old src/a.txt");
    }
}

}  // namespace
}  // namespace zt
