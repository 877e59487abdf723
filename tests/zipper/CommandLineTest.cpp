// The calling convention: which files a specification names, and the exit codes.
#include <sys/stat.h>

#include "Harness.h"

namespace zt {
namespace {

struct PatternCase {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> entries;  // sorted; empty with code 4 means no archive
};

class PatternRules : public ZipperTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternRules, NameExactlyTheMatchingFiles)
{
    for (const char* f :
         {"src/a.txt", "src/ab1.txt", "src/noext", "src/.hidden", "src/c.dat", "src/sub/d.txt", "src/sub/deeper/e.txt"})
        write(f, std::string("content of ") + f);
    const PatternCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + static_cast<long>(args.size() - 1), "out.zip");
    const RunResult r = run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    expectMessageFormat(r.err);
    if (c.code == 4) {
        EXPECT_NE(r.err.find("nothing matched"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("out.zip")));
        return;
    }
    const auto entries = readZip("out.zip");
    std::vector<std::string> got;
    for (const auto& [name, e] : entries) {
        got.push_back(name);
        EXPECT_EQ(e.data, "content of src/" + name) << name;
    }
    EXPECT_EQ(got, c.entries);
    unzipTest("out.zip");
}

const std::vector<std::string> kTop = {".hidden", "a.txt", "ab1.txt", "c.dat", "noext"};

INSTANTIATE_TEST_SUITE_P(
    Zipper, PatternRules,
    ::testing::Values(PatternCase {{"src/*.*"}, 0, kTop},  // names without an extension included
                      PatternCase {{"src/*"}, 0, kTop},
                      PatternCase {{"src"}, 0, kTop},  // a folder means every file in it
                      PatternCase {{"src/"}, 0, kTop}, PatternCase {{"src/*.txt"}, 0, {"a.txt", "ab1.txt"}},
                      PatternCase {{"src/?.txt"}, 0, {"a.txt"}}, PatternCase {{"src/a*.*"}, 0, {"a.txt", "ab1.txt"}},
                      PatternCase {{"src/c.dat"}, 0, {"c.dat"}},
                      PatternCase {{"-r", "src/*.txt"}, 0, {"a.txt", "ab1.txt", "sub/d.txt", "sub/deeper/e.txt"}},
                      PatternCase {{"-r", "src"},
                                   0,
                                   {".hidden", "a.txt", "ab1.txt", "c.dat", "noext", "sub/d.txt", "sub/deeper/e.txt"}},
                      PatternCase {{"src/*.none"}, 4, {}}, PatternCase {{"src/missing.txt"}, 4, {}},
                      PatternCase {{"nofolder/*.*"}, 4, {}}));

TEST_F(ZipperTest, SeveralSpecsWithOneMatchingNothingWarn)
{
    write("src/a.txt", "a");
    const RunResult r = run({"out.zip", "src/a.txt", "src/*.none"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("\"src/*.none\": nothing matched"), std::string::npos) << r.err;
    EXPECT_EQ(names("out.zip"), std::vector<std::string> {"a.txt"});
}

TEST_F(ZipperTest, SameEntryNameFromTwoFoldersIsReportedOnce)
{
    write("one/a.txt", "1");
    write("two/a.txt", "2");
    const RunResult r = run({"out.zip", "one/*.*", "two/*.*", "one/a.txt"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("\"two/a.txt\": same entry name"), std::string::npos) << r.err;
    EXPECT_EQ(readZip("out.zip")["a.txt"].data, "1");
}

struct ErrorCase {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::string message;
};

class Errors : public ZipperTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Errors, ExitWithTheirOwnCodeAndTouchNothing)
{
    write("src/a.txt", "a");
    write("notzip.zip", "this is not an archive");
    write("empty/.keep", "");
    ASSERT_EQ(run({"good.zip", "src"}).code, 0);
    const std::string good = readFile(path("good.zip"));
    const ErrorCase& c = GetParam();
    const auto before = listDir(dir_);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    expectMessageFormat(r.err);
    EXPECT_EQ(listDir(dir_), before);
    EXPECT_EQ(readFile(path("notzip.zip")), "this is not an archive");
    EXPECT_EQ(readFile(path("good.zip")), good);
}

INSTANTIATE_TEST_SUITE_P(
    Zipper, Errors,
    ::testing::Values(ErrorCase {"UnknownOption", {"-x", "out.zip", "src"}, 3, "\"-x\": unknown option"},
                      ErrorCase {"TwoDigitLevel", {"-10", "out.zip", "src"}, 3, "\"-10\": unknown option"},
                      ErrorCase {
                          "TwoDigitLevelAfterALetter", {"-r19", "out.zip", "src"}, 3, "\"-r19\": unknown option"},
                      ErrorCase {"UnknownLongOption", {"--fast", "out.zip", "src"}, 3, "\"--fast\": unknown option"},
                      ErrorCase {"NoFileSpec", {"out.zip"}, 3, "missing file specification"},
                      ErrorCase {"NoArguments", {}, 3, "missing archive"},
                      ErrorCase {"MissingDestinationFolder", {"nodir/out.zip", "src"}, 5, "does not exist"},
                      ErrorCase {"DestinationIsFolder", {"empty", "src"}, 6, "is a folder"},
                      ErrorCase {"DestinationNotZip", {"notzip.zip", "src"}, 7, "not a ZIP archive"},
                      ErrorCase {"NothingMatched", {"good.zip", "src/*.none"}, 4, "\"src/*.none\": nothing matched"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST_F(ZipperTest, HelpAndVersion)
{
    RunResult r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage: PKZIP.EXE [options] archive filespec"), std::string::npos);
    const std::string codes = r.out.substr(std::min(r.out.size(), r.out.find("Exit codes:")));
    for (int code = 0; code <= 9; ++code)
        EXPECT_NE(codes.find(std::to_string(code) + " "), std::string::npos)
            << "exit code " << code << " is not listed";
    r = run({"-h"});
    EXPECT_EQ(r.code, 0);
    r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "PKZIP.EXE " PKZIP_VERSION "\n");  // the version of the whole package
}

// The zipper runs in folders of the user's choosing, the source's among them: a library
// lying there must never be loaded in place of the system's.
TEST_F(ZipperTest, LibrariesInTheWorkingFolderAreNeverLoaded)
{
    for (const char* lib : {"libdeflate.so.0", "libz.so.1", "liburing.so.2", "libstdc++.so.6", "libgcc_s.so.1",
                            "libm.so.6", "libc.so.6", "libasan.so.8", "libubsan.so.1", "libtsan.so.2"})
        write(lib, "not a library");
    write("src/a.txt", "a");
    const RunResult r = run({"-q", "out.zip", "src"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readZip("out.zip").at("a.txt").data, "a");
}

TEST_F(ZipperTest, ArchiveWithoutExtensionGetsZip)
{
    write("src/a.txt", "a");
    EXPECT_EQ(run({"-q", "out", "src"}).code, 0);
    EXPECT_EQ(names("out.zip"), std::vector<std::string> {"a.txt"});
}

}  // namespace
}  // namespace zt
