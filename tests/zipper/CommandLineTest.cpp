// The calling convention: which files a specification names, and the exit codes.
#include <sys/stat.h>

#include <algorithm>

#include "Harness.h"

namespace zt {
namespace {

// One command line and what it must pack. `args` leaves the archive out, because the test puts it
// in before the last argument; `args` must therefore not be empty.
struct PatternCase {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> entries;  // sorted; empty with code 4 means no archive
};

class PatternRules : public ZipperTest, public ::testing::WithParamInterface<PatternCase> {};

// Builds one fixed tree, runs the case's specification on it and compares the names in the archive
// with the expected list. Each file's content is its own path, so an entry with the right name but
// another file's data fails too.
TEST_P(PatternRules, NameExactlyTheMatchingFiles)
{
    // The tree has a name without a dot, a hidden file, a name with a real star and two levels of
    // folders, so that each rule has something to take and something to leave.
    for (const char* f : {"src/a.txt", "src/ab1.txt", "src/noext", "src/.hidden", "src/c.dat", "src/*x.txt",
                          "src/sub/d.txt", "src/sub/deeper/e.txt"})
        write(f, std::string("content of ") + f);
    const PatternCase& c = GetParam();
    std::vector<std::string> args = c.args;
    // Inserts before the last argument: {"-r", "src"} becomes {"-r", "out.zip", "src"}, and a
    // single {"src"} becomes {"out.zip", "src"}.
    args.insert(args.begin() + static_cast<long>(args.size() - 1), "out.zip");
    const RunResult r = run(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    expectMessageFormat(r.err);
    // A run that matched nothing must say so and must not leave an empty archive behind.
    if (c.code == 4) {
        EXPECT_NE(r.err.find("nothing matched"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("out.zip")));
        return;
    }
    const auto entries = readZip("out.zip");
    std::vector<std::string> got;
    for (const auto& [name, e] : entries) {
        got.push_back(name);
        // Entry names do not include the src folder, so it is put back here: sub/d.txt must hold
        // "content of src/sub/d.txt".
        EXPECT_EQ(e.data, "content of src/" + name) << name;
    }
    EXPECT_EQ(got, c.entries);
    unzipTest("out.zip");
}

// "*x.txt" is a file's name: the stars of a pattern must match it as they match any letters.
const std::vector<std::string> kTop = {"*x.txt", ".hidden", "a.txt", "ab1.txt", "c.dat", "noext"};

INSTANTIATE_TEST_SUITE_P(
    Zipper, PatternRules,
    ::testing::Values(
        PatternCase {{"src/*.*"}, 0, kTop},  // names without an extension included
        PatternCase {{"src/*"}, 0, kTop}, PatternCase {{"src"}, 0, kTop},  // a folder means every file in it
        PatternCase {{"src/"}, 0, kTop}, PatternCase {{"src/*.txt"}, 0, {"*x.txt", "a.txt", "ab1.txt"}},
        PatternCase {{"src/?.txt"}, 0, {"a.txt"}}, PatternCase {{"src/a*.*"}, 0, {"a.txt", "ab1.txt"}},
        PatternCase {{"src/c.dat"}, 0, {"c.dat"}},
        PatternCase {{"-r", "src/*.txt"}, 0, {"*x.txt", "a.txt", "ab1.txt", "sub/d.txt", "sub/deeper/e.txt"}},
        PatternCase {{"-r", "src"},
                     0,
                     {"*x.txt", ".hidden", "a.txt", "ab1.txt", "c.dat", "noext", "sub/d.txt", "sub/deeper/e.txt"}},
        PatternCase {{"src/*.none"}, 4, {}}, PatternCase {{"src/missing.txt"}, 4, {}},
        PatternCase {{"nofolder/*.*"}, 4, {}}));

// As long as one specification matches, the archive is made and the other is only a warning, code
// 2. Code 4 is for a run where nothing matched at all.
TEST_F(ZipperTest, SeveralSpecsWithOneMatchingNothingWarn)
{
    write("src/a.txt", "a");
    const RunResult r = run({"out.zip", "src/a.txt", "src/*.none"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("\"src/*.none\": nothing matched"), std::string::npos) << r.err;
    EXPECT_EQ(names("out.zip"), std::vector<std::string> {"a.txt"});
}

// The file that comes first keeps the name: the entry holds "1" from one/a.txt, and two/a.txt is
// left out with a warning. The last specification names one/a.txt a second time, which must not
// change that.
TEST_F(ZipperTest, SameEntryNameFromTwoFoldersIsReportedOnce)
{
    write("one/a.txt", "1");
    write("two/a.txt", "2");
    const RunResult r = run({"out.zip", "one/*.*", "two/*.*", "one/a.txt"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("\"two/a.txt\": same entry name"), std::string::npos) << r.err;
    EXPECT_EQ(readZip("out.zip")["a.txt"].data, "1");
}

// `message` needs to be only a part of the error output, so a case can leave out the text around
// it.
struct ErrorCase {
    std::string name;
    std::vector<std::string> args;
    int code;
    std::string message;
};

class Errors : public ZipperTest, public ::testing::WithParamInterface<ErrorCase> {};

// Each case runs beside a good archive, a file that only has an archive's name and a folder usable
// as a wrong destination. Afterwards the listing and both files must be as before, so a failed run
// leaves no new archive and no temporary file.
TEST_P(Errors, ExitWithTheirOwnCodeAndTouchNothing)
{
    write("src/a.txt", "a");
    write("notzip.zip", "this is not an archive");
    write("empty/.keep", "");
    ASSERT_EQ(run({"good.zip", "src"}).code, 0);
    const std::string good = readFile(path("good.zip"));
    const ErrorCase& c = GetParam();
    // Taken after good.zip is made, so that the setup does not count as a change.
    const auto before = listDir(dir_);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    expectMessageFormat(r.err);
    EXPECT_EQ(listDir(dir_), before);
    EXPECT_EQ(readFile(path("notzip.zip")), "this is not an archive");
    EXPECT_EQ(readFile(path("good.zip")), good);
}

// The codes tell the faults apart: 3 for the command line, 4 for nothing matched, 5 for a missing
// folder, 6 for a folder as destination, 7 for a file that is no archive. The level is a single
// digit, so -10 and -r19 must be refused and not read as -1 with something after it.
// NothingMatched aims at good.zip to show that an existing archive survives as well.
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

// A name from outside never reaches the terminal raw: a control sequence would clear the screen,
// set the title or write the clipboard, and a carriage return overwrite the line.
struct ShownCase {
    std::string name;
    std::vector<std::string> args;
    int code;
    // An empty string is found in any text, so a case leaves empty the stream it does not care
    // about.
    std::string out, err;  // expected in standard output, standard error
};

class ShownNames : public ZipperTest, public ::testing::WithParamInterface<ShownCase> {};

const std::string kHostile = "x\x1b]52;c;SGk=\a\x1b[2Jy\r";  // clipboard, clear screen, carriage return

// Each case must show its name in the escaped form, and neither stream may hold a raw control,
// whichever of them the message went to.
TEST_P(ShownNames, EscapeControlsOnly)
{
    write("src/a.txt", "a");
    // A FIFO is not a regular file, so a run over src skips it with a warning, and that warning
    // has to print the name.
    ASSERT_EQ(::mkfifo(path("src/" + kHostile).c_str(), 0600), 0);
    const ShownCase& c = GetParam();
    const RunResult r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    expectMessageFormat(r.err);
    // Looks for the escape, bell and carriage return bytes only, since line feeds belong in the
    // output. The C1 and invalid bytes of the other case are covered by its expected text.
    for (const std::string& text : {r.out, r.err})
        EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char ch) {
            return ch == '\x1b' || ch == '\a' || ch == '\r';
        })) << text;
}

// A name with such bytes is shown as $'...', any other in double quotes. The literal "no\xc2\x9b"
// "dir\xff" is split because a hex escape takes every hex digit that follows, and the d of dir
// would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Zipper, ShownNames,
    ::testing::Values(
        // A FIFO named with controls is skipped, and its warning names it in a form bash reads back.
        ShownCase {"SkippedFile", {"out.zip", "src"}, 2, "", "PKZIP.EXE: $'src/x\\e]52;c;SGk=\\a\\e[2Jy\\r': "},
        ShownCase {
            "TitleInTheDestination", {"\x1b]0;title\a.zip", "src/a.txt"}, 0, "PKZIP.EXE: $'\\e]0;title\\a.zip': ", ""},
        ShownCase {
            "SpecMatchingNothing", {"out.zip", "src/\x1b[2J*.none"}, 4, "", "$'src/\\e[2J*.none': nothing matched"},
        ShownCase {"C1AndInvalidBytes",
                   {"no\xc2\x9b"
                    "dir\xff/out.zip",
                    "src"},
                   5,
                   "",
                   "PKZIP.EXE: $'no\\xc2\\x9bdir\\xff': destination folder does not exist"},
        ShownCase {"Option", {"-\x1b", "out.zip", "src"}, 3, "", "PKZIP.EXE: $'-\\e': unknown option"},
        // Names without controls print as they always did, backslash and UTF-8 included.
        ShownCase {"PlainName",
                   {"out.zip", "src/back\\slash é*.none", "src/a.txt"},
                   2,
                   "",
                   "PKZIP.EXE: \"src/back\\slash é*.none\": nothing matched"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

TEST_F(ZipperTest, HelpAndVersion)
{
    RunResult r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Usage: PKZIP.EXE [options] archive filespec"), std::string::npos);
    // If the heading is missing, find gives npos and substr would throw. The smaller value, the
    // text's own size, gives an empty string instead, and the checks below then fail with their
    // message.
    const std::string codes = r.out.substr(std::min(r.out.size(), r.out.find("Exit codes:")));
    // Every code from 0 to 9 must be in the help, so a new exit code also needs a line there and a
    // wider range here.
    for (int code = 0; code <= 9; ++code)
        EXPECT_NE(codes.find(std::to_string(code) + " "), std::string::npos)
            << "exit code " << code << " is not listed";
    r = run({"-h"});
    EXPECT_EQ(r.code, 0);
    r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    // The whole output is compared, so nothing but this one line may be printed.
    EXPECT_EQ(r.out, "PKZIP.EXE " PKZIP_VERSION "\n");  // the version of the whole package
}

// The zipper runs in folders of the user's choosing, the source's among them: a library
// lying there must never be loaded in place of the system's.
TEST_F(ZipperTest, LibrariesInTheWorkingFolderAreNeverLoaded)
{
    // These are the names the loader would ask for. The contents are plain text, so if one were
    // picked up from here the program could not start and the run would not return 0.
    for (const char* lib : {"libdeflate.so.0", "libz.so.1", "liburing.so.2", "libstdc++.so.6", "libgcc_s.so.1",
                            "libm.so.6", "libc.so.6", "libasan.so.8", "libubsan.so.1", "libtsan.so.2"})
        write(lib, "not a library");
    write("src/a.txt", "a");
    const RunResult r = run({"-q", "out.zip", "src"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readZip("out.zip").at("a.txt").data, "a");
}

// The name "out" has no extension, so the archive is expected as out.zip; it is read under that
// name to show that it was really written there.
TEST_F(ZipperTest, ArchiveWithoutExtensionGetsZip)
{
    write("src/a.txt", "a");
    EXPECT_EQ(run({"-q", "out", "src"}).code, 0);
    EXPECT_EQ(names("out.zip"), std::vector<std::string> {"a.txt"});
}

}  // namespace
}  // namespace zt
