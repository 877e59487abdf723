// Updating an archive: replaced, added and kept entries; files that cannot be zipped.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>
#include <cstdlib>
#include <functional>

#include "Harness.h"

namespace zt {
namespace {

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

// The names in `dir` that `runs` caused inotify events `mask` for.
std::vector<std::string> eventsIn(const std::string& dir, uint32_t mask, const std::function<void()>& runs)
{
    std::vector<std::string> names;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, dir.c_str(), mask), 0);
    runs();
    alignas(inotify_event) char events[8192];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len)
                names.emplace_back(e->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    ::close(watch);
    return names;
}

// The zippers' temporary files that `runs` creates in `dir`.
std::vector<std::string> temporaryFilesMade(const std::string& dir, const std::function<void()>& runs)
{
    std::vector<std::string> made;
    for (std::string& name : eventsIn(dir, IN_CREATE, runs))
        if (name.find(".pkzip-tmp-") != std::string::npos)
            made.push_back(std::move(name));
    return made;
}

TEST_F(ZipperTest, RezipOfUnchangedFilesLeavesArchiveAsItIs)
{
    write("src/a.txt", textData(5000, 5));
    write("src/b.txt", textData(5000, 6));
    ASSERT_EQ(run({"out.zip", "src"}).code, 0);
    const std::string bytes = readFile(path("out.zip"));
    struct stat st1 {};
    struct stat st2 {};
    ::stat(path("out.zip").c_str(), &st1);
    RunResult r = run({"out.zip", "src"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("2 unchanged"), std::string::npos) << r.out;
    ::stat(path("out.zip").c_str(), &st2);
    EXPECT_EQ(st1.st_ino, st2.st_ino) << "archive was rewritten";
    EXPECT_EQ(readFile(path("out.zip")), bytes);

    // Not even a copy to be thrown away is written: small files, and one read in pieces.
    write("big/c.txt", textData(5000000, 8));
    ASSERT_EQ(run({"big.zip", "big"}).code, 0);
    for (const auto& [archive, folder] : {std::pair {"out.zip", "src"}, std::pair {"big.zip", "big"}}) {
        const auto made = temporaryFilesMade(path("."), [&] { EXPECT_EQ(run({archive, folder}).code, 0); });
        EXPECT_EQ(made, std::vector<std::string> {}) << archive;
    }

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

uint32_t crcOf(const std::string& s)
{
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Where the data of entry `name` lies in archive bytes `b`, and its compressed size.
std::pair<size_t, size_t> entryData(const std::string& b, const std::string& name)
{
    size_t cd = littleEndian(b, b.rfind(std::string("PK\5\6", 4)) + 16, 4);
    for (;;) {
        const size_t nameLen = littleEndian(b, cd + 28, 2);
        if (b.compare(cd + 46, nameLen, name) == 0) {
            const size_t at = littleEndian(b, cd + 42, 4);
            return {at + 30 + littleEndian(b, at + 26, 2) + littleEndian(b, at + 28, 2), littleEndian(b, cd + 20, 4)};
        }
        cd += 46 + nameLen + littleEndian(b, cd + 30, 2) + littleEndian(b, cd + 32, 2);
    }
}

// Files a test has just written are trusted by their state only when the zipper is told
// that no write can follow in the same clock tick.
RunSpec trustingRecentFiles()
{
    RunSpec spec;
    spec.env["PKZIP_TEST_RACY_NS"] = "0";
    return spec;
}

void restoreMtime(const std::string& p, const struct stat& was)
{
    const struct timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// A re-zip trusts a file whose inode, size and times are those remembered for its entry: it is
// not even opened. Its entry's data is still checked, and the archive is byte for byte what it
// would be without: the states are kept outside it.
TEST_F(ZipperTest, UnchangedFilesAreKeptByTheirRememberedStateWithoutBeingOpened)
{
    write("src/a.txt", textData(5000, 1));
    write("src/b.bin", randomData(3000, 2));  // stored
    write("src/big.txt", textData(5u << 20, 3));  // read in pieces by the writer
    write("src/empty.txt", "");
    ASSERT_EQ(run({"out.zip", "src"}, trustingRecentFiles()).code, 0);
    ASSERT_EQ(run({"plain.zip", "src"}).code, 0);  // just written: nothing remembered
    const std::string bytes = readFile(path("out.zip"));
    EXPECT_EQ(bytes, readFile(path("plain.zip")));
    EXPECT_TRUE(unzipTest("out.zip"));

    RunResult r;
    const auto opened = eventsIn(path("src"), IN_OPEN, [&] { r = run({"out.zip", "src"}, trustingRecentFiles()); });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("archive unchanged: 0 added, 0 replaced, 4 unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(opened, std::vector<std::string> {"empty.txt"}) << "size 0 is what procfs files report";
    EXPECT_EQ(readFile(path("out.zip")), bytes);
}

// What the state does not show is still found: a write that keeps size and modification time
// moves the change time, and so does a chmod; such files are compared by their content.
TEST_F(ZipperTest, FileWhoseChangeTimeMovedIsReadAgain)
{
    write("src/a.txt", textData(5000, 1));
    write("src/b.txt", textData(5000, 2));
    write("src/c.txt", textData(5000, 3));
    ASSERT_EQ(run({"out.zip", "src"}, trustingRecentFiles()).code, 0);
    struct stat was {};
    ASSERT_EQ(::stat(path("src/a.txt").c_str(), &was), 0);
    std::string other = textData(5000, 1);
    other[2500] = other[2500] == 'x' ? 'y' : 'x';
    write("src/a.txt", other);
    restoreMtime(path("src/a.txt"), was);
    ASSERT_EQ(::chmod(path("src/b.txt").c_str(), 0600), 0);

    RunResult r;
    auto opened = eventsIn(path("src"), IN_OPEN, [&] { r = run({"out.zip", "src"}, trustingRecentFiles()); });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 replaced, 2 unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(sorted(opened), (std::vector<std::string> {"a.txt", "b.txt"}));
    EXPECT_EQ(readZip("out.zip").at("a.txt").data, other);
    // The archive was rewritten, so b.txt's new state went with it: now nothing is opened.
    opened = eventsIn(path("src"), IN_OPEN, [&] { r = run({"out.zip", "src"}, trustingRecentFiles()); });
    EXPECT_NE(r.out.find("archive unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(opened, std::vector<std::string> {});
}

// Without a remembered state (a file written moments before, an archive of another zipper or of
// an earlier version) a file is compared by its content; its state is remembered then, even
// when the archive stays as it is.
TEST_F(ZipperTest, StatesAreRememberedWhenFilesAreComparedByContent)
{
    write("src/a.txt", textData(5000, 1));
    write("src/b.txt", textData(5000, 2));
    ASSERT_EQ(run({"out.zip", "src"}).code, 0);
    const std::string bytes = readFile(path("out.zip"));
    auto opened = eventsIn(path("src"), IN_OPEN, [&] { EXPECT_EQ(run({"out.zip", "src"}).code, 0); });
    EXPECT_EQ(sorted(opened), (std::vector<std::string> {"a.txt", "b.txt"}));

    opened = eventsIn(path("src"), IN_OPEN, [&] { EXPECT_EQ(run({"out.zip", "src"}, trustingRecentFiles()).code, 0); });
    EXPECT_EQ(sorted(opened), (std::vector<std::string> {"a.txt", "b.txt"}));
    opened = eventsIn(path("src"), IN_OPEN, [&] { EXPECT_EQ(run({"out.zip", "src"}, trustingRecentFiles()).code, 0); });
    EXPECT_EQ(opened, std::vector<std::string> {});
    EXPECT_EQ(readFile(path("out.zip")), bytes);
}

// What is remembered counts only for the very archive it was remembered for: an archive put back
// from a copy, or one whose remembered states are torn, has its files compared by content.
TEST_F(ZipperTest, RememberedStatesOfAnotherArchiveCountForNothing)
{
    write("src/a.txt", textData(5000, 1));
    write("src/b.txt", textData(5000, 2));
    ASSERT_EQ(run({"out.zip", "src"}, trustingRecentFiles()).code, 0);
    std::filesystem::copy_file(path("out.zip"), path("copy.zip"));
    struct stat was {};
    ASSERT_EQ(::stat(path("src/a.txt").c_str(), &was), 0);
    std::string other = textData(5000, 1);
    other[100] = other[100] == 'x' ? 'y' : 'x';
    write("src/a.txt", other);
    restoreMtime(path("src/a.txt"), was);
    ASSERT_EQ(run({"out.zip", "src"}, trustingRecentFiles()).code, 0);  // remembers a.txt as it is now
    std::filesystem::rename(path("copy.zip"), path("out.zip"));  // the archive of the old a.txt

    RunResult r = run({"out.zip", "src"}, trustingRecentFiles());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 replaced, 1 unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(readZip("out.zip").at("a.txt").data, other);

    const auto states = listDir(logs_ + "/cache/quarno-pkzip");
    ASSERT_EQ(states.size(), 1u);
    const std::string state = logs_ + "/cache/quarno-pkzip/" + states[0];
    std::string torn = readFile(state);
    torn[torn.size() / 2] = static_cast<char>(torn[torn.size() / 2] ^ 1);
    writeFile(state, torn);
    const auto opened = eventsIn(path("src"), IN_OPEN, [&] { r = run({"out.zip", "src"}, trustingRecentFiles()); });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sorted(opened), (std::vector<std::string> {"a.txt", "b.txt"}));
}

// States are remembered only in a folder of this user's alone: one others may write to could
// hold states planted for files that changed. Without such a folder, or without a home, every
// file is compared by its content.
TEST_F(ZipperTest, StatesAreRememberedOnlyInAFolderOfThisUsersAlone)
{
    write("src/a.txt", textData(5000, 1));
    const std::string shared = logs_ + "/shared";
    std::filesystem::create_directories(shared + "/quarno-pkzip");
    ASSERT_EQ(::chmod((shared + "/quarno-pkzip").c_str(), 0777), 0);
    RunSpec open = trustingRecentFiles();
    open.env["XDG_CACHE_HOME"] = shared;
    RunSpec homeless = trustingRecentFiles();
    homeless.env["XDG_CACHE_HOME"] = std::nullopt;
    homeless.env["HOME"] = std::nullopt;
    for (const RunSpec& spec : {open, homeless}) {
        ASSERT_EQ(run({"out.zip", "src"}, spec).code, 0);
        const auto opened = eventsIn(path("src"), IN_OPEN, [&] { EXPECT_EQ(run({"out.zip", "src"}, spec).code, 0); });
        EXPECT_EQ(opened, std::vector<std::string> {"a.txt"});
        std::filesystem::remove(path("out.zip"));
    }
    EXPECT_EQ(listDir(shared + "/quarno-pkzip"), std::vector<std::string> {});
}

struct DamageCase {
    std::string name;
    std::string content;  // of damaged.dat
    bool recorded = false;  // the files' states are remembered: kept entries are checked by their stored CRC
};

class DamagedEntry : public ZipperTest, public ::testing::WithParamInterface<DamageCase> {};

// An entry kept because its file is unchanged is checked: one whose data no longer
// matches its CRC is zipped anew from the file, with a warning naming it.
TEST_P(DamagedEntry, IsRebuiltFromItsUnchangedFile)
{
    const DamageCase& c = GetParam();
    write("src/a.txt", textData(3000, 1));
    write("src/damaged.dat", c.content);
    write("src/z.txt", textData(3000, 2));
    const RunSpec spec = c.recorded ? trustingRecentFiles() : RunSpec {};
    ASSERT_EQ(run({"-q", "out.zip", "src"}, spec).code, 0);
    std::string bytes = readFile(path("out.zip"));
    const auto [at, size] = entryData(bytes, "damaged.dat");
    ASSERT_GT(size, 2u);
    bytes[at + size / 2] = static_cast<char>(bytes[at + size / 2] ^ 0x5A);
    writeFile(path("out.zip"), bytes);
    ASSERT_NE(std::system(("unzip -tqq '" + path("out.zip") + "' >/dev/null 2>&1").c_str()), 0) << "not damaged";

    RunResult r;
    const auto opened = eventsIn(path("src"), IN_OPEN, [&] { r = run({"out.zip", "src"}, spec); });
    if (c.recorded) {
        EXPECT_EQ(opened, std::vector<std::string> {"damaged.dat"}) << "the others are kept by their state";
    }
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("PKZIP.EXE: \"out.zip\": entry \"damaged.dat\" was damaged (its data does not match "
                         "its CRC), zipped anew from \"src/damaged.dat\""),
              std::string::npos)
        << r.err;
    expectMessageFormat(r.err);
    EXPECT_NE(r.out.find("1 replaced, 2 unchanged"), std::string::npos) << r.out;
    EXPECT_TRUE(unzipTest("out.zip"));
    const auto got = readZip("out.zip");
    EXPECT_EQ(got.at("damaged.dat").data, c.content);
    EXPECT_EQ(got.at("a.txt").data, textData(3000, 1));
    // Whole again: the next run keeps everything.
    const RunResult again = run({"out.zip", "src"}, spec);
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.out.find("archive unchanged"), std::string::npos) << again.out;
}

INSTANTIATE_TEST_SUITE_P(Zipper, DamagedEntry,
                         ::testing::Values(DamageCase {"Deflated", textData(20000, 3)},
                                           DamageCase {"Stored", randomData(20000, 4)},
                                           // read by the writing thread, in pieces
                                           DamageCase {"LargeDeflated", textData(6u << 20, 5)},
                                           DamageCase {"LargeStored", randomData(5u << 20, 6)},
                                           DamageCase {"DeflatedRemembered", textData(20000, 3), true},
                                           DamageCase {"StoredRemembered", randomData(20000, 4), true},
                                           DamageCase {"LargeDeflatedRemembered", textData(6u << 20, 5), true}),
                         [](const auto& p) { return p.param.name; });

// An archive of one stored entry, written as another zipper would: name bytes as
// given, without the UTF-8 flag, with `extra` in both headers.
std::string oneEntryArchive(const std::string& name, const std::string& extra, const std::string& data, uint32_t crc)
{
    const auto put = [](std::string& b, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string local("PK\3\4", 4), central("PK\1\2", 4), end("PK\5\6", 4);
    put(central, 20, 2);  // made by
    for (std::string* h : {&local, &central}) {
        put(*h, 10, 2);  // version needed
        put(*h, 0, 2);  // flags
        put(*h, 0, 2);  // stored
        put(*h, 0x5A210000u, 4);  // 2025-01-01 00:00
        put(*h, crc, 4);
        put(*h, data.size(), 4);
        put(*h, data.size(), 4);
        put(*h, name.size(), 2);
        put(*h, extra.size(), 2);
    }
    put(central, 0, 2 + 2 + 2);  // comment, disk, internal attributes
    put(central, 0100644u << 16, 4);
    put(central, 0, 4);  // offset
    central += name + extra;
    local += name + extra + data;
    put(end, 0, 4);
    put(end, 1, 2);
    put(end, 1, 2);
    put(end, central.size(), 4);
    put(end, local.size(), 4);
    put(end, 0, 2);
    return local + central + end;
}

struct LegacyName {
    std::string name;
    std::string raw;  // the entry's name bytes
    std::string extra;
    size_t entries;  // after zipping the folder holding "é.txt"
};

class LegacyNames : public ZipperTest, public ::testing::WithParamInterface<LegacyName> {};

// Entries without the UTF-8 flag are matched by the name readers show for them.
TEST_P(LegacyNames, AreMatchedAsReadersShowThem)
{
    const LegacyName& c = GetParam();
    writeFile(path("out.zip"), oneEntryArchive(c.raw, c.extra, "old", crcOf("old")));
    ASSERT_TRUE(unzipTest("out.zip"));
    write("src/\xC3\xA9.txt", "new");
    const RunResult r = run({"out.zip", "src"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(pythonNames("out.zip").size(), c.entries);
    EXPECT_EQ(readZip("out.zip")["\xC3\xA9.txt"].data, "new");
    EXPECT_TRUE(unzipTest("out.zip"));
}

// An Info-ZIP Unicode Path field: the UTF-8 name for name bytes with the given CRC.
std::string unicodePath(const std::string& forName, const std::string& utf8)
{
    std::string f("\x75\x70", 2);
    const size_t len = 5 + utf8.size();
    f += static_cast<char>(len & 0xFF);
    f += static_cast<char>(len >> 8);
    f += '\1';
    const uint32_t crc = crcOf(forName);
    for (int i = 0; i < 4; ++i)
        f += static_cast<char>((crc >> (8 * i)) & 0xFF);
    return f + utf8;
}

INSTANTIATE_TEST_SUITE_P(
    Zipper, LegacyNames,
    ::testing::Values(LegacyName {"Cp437", "\x82.txt", "", 1},
                      LegacyName {"UnicodePathField", "X.txt", unicodePath("X.txt", "\xC3\xA9.txt"), 1},
                      // A field written for other name bytes is stale: readers show the CP437 name.
                      LegacyName {"StaleUnicodePathField", "X.txt", unicodePath("Y.txt", "\xC3\xA9.txt"), 2},
                      // Many zippers write UTF-8 without the flag, and readers recognise it.
                      LegacyName {"Utf8BytesWithoutTheFlag", "\xC3\xA9.txt", "", 1}),
    [](const auto& p) { return p.param.name; });

// A file put in the place of a listed one, of the same size and time, is not read in
// its name: it is reported, and its old entry kept. A small file is read by the pool, a
// large one by the writing thread.
TEST_F(ZipperTest, FileReplacedBetweenListingAndReadingIsReported)
{
    writeHoldFiles();
    for (const size_t size : {size_t {14}, size_t {6} << 20}) {
        SCOPED_TRACE(size);
        std::filesystem::remove(path("out.zip"));
        const std::string archived = textData(size, 1);
        write("src/a.txt", archived);
        ASSERT_EQ(run({"-q", "out.zip", "src"}).code, 0);
        write("src/a.txt", textData(size, 2));
        setMtime(path("src/a.txt"), 1700000000);
        const RunResult r = runHeld({"out.zip", "src"}, [&] {
            write("src/b.tmp", textData(size, 3));
            setMtime(path("src/b.tmp"), 1700000000);
            std::filesystem::rename(path("src/b.tmp"), path("src/a.txt"));
        });
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find("\"src/a.txt\": replaced by another file since it was listed, old entry kept"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(readZip("out.zip").at("a.txt").data == archived) << "the old entry is not what it held";
    }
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
