// Reading an existing archive: crafted archives that lie are refused untouched; stubs before the
// first entry, duplicate names and other zippers' archives come out readable by outside readers.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "Harness.h"

namespace zt {
namespace {

// Writes the low `bytes` bytes of `v` at `at`, lowest byte first, the order of ZIP's number
// fields: 0x0102 over 2 bytes becomes 02 01. It overwrites in place and never grows the string, so
// `at + bytes` must lie within `b`.
void put(std::string& b, size_t at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Takes the last signature in the bytes, so the end record of an archive stored inside as an entry
// is passed over. A comment holding the same four bytes would be found instead, so a craft must
// look up the real record before it appends such a comment.
size_t endRecord(const std::string& b) { return b.rfind(std::string("PK\5\6", 4)); }
// The end record keeps the directory's offset at byte 16. It is a position in `b` only while the
// offsets count everything that stands before the first entry.
size_t centralDir(const std::string& b) { return littleEndian(b, endRecord(b) + 16, 4); }
// Central record k (from 0).
size_t central(const std::string& b, int k)
{
    // Records have no index, so record k is reached by stepping over the k before it. Each is 46
    // fixed bytes plus name, extra field and comment, whose lengths stand at 28, 30 and 32: a
    // five-letter name, 9 extra bytes and no comment make 60. Nothing stops the walk at the
    // directory's end, so k must be below the number of entries.
    size_t p = centralDir(b);
    for (; k > 0; --k)
        p += 46 + littleEndian(b, p + 28, 2) + littleEndian(b, p + 30, 2) + littleEndian(b, p + 32, 2);
    return p;
}
// Goes by way of the central record, whose byte 42 holds the local header's offset. A craft that
// has changed that field gets the changed offset back from here.
size_t local(const std::string& b, int k) { return littleEndian(b, central(b, k) + 42, 4); }

// The && keeps `cmd` from running in the wrong folder when cd fails. `dir` stands in single
// quotes, so it must not hold one itself.
std::string sh(const std::string& dir, const std::string& cmd) { return "cd '" + dir + "' && " + cmd; }

// One way for an archive to lie, with the words the zipper must refuse it with. `name` also
// becomes the test's name, so it must be unique and made of letters and digits.
struct Refusal {
    std::string name;
    // Turns the bytes of a good archive (a.txt .. f.txt, in this order) into the archive to refuse.
    std::function<std::string(std::string)> craft;
    // Only the part after "not a ZIP archive or damaged ", which the test puts in front. It starts
    // with the place of the fault in parentheses: the end record, an entry or a numbered central
    // record.
    std::string message;
};

class Refused : public ZipperTest, public ::testing::WithParamInterface<Refusal> {};

// Builds a good archive of six entries, lets the case damage it, then asks for an ordinary update.
// The run must end with code 7 and the expected words, and leave both the archive's bytes and the
// folder's listing as they were.
TEST_P(Refused, WithExit7NamingTheFaultAndTheArchiveUntouched)
{
    // Stored entries keep their bytes as they are, which the inner archive in f.txt depends on. It
    // also makes method 8 in the LocalMethodDiffers case a real difference.
    std::vector<std::string> args {"-0", "out.zip"};
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
        write(std::string("src/") + n, textData(300, static_cast<unsigned>(n[0])));
        args.push_back(std::string("src/") + n);
    }
    // The last entry is a small archive of its own, stored: truncating the outer one after it
    // leaves the inner end record at the end of the file.
    write("in/x.txt", "inner");
    // The archive is made under the name f.txt in the test's folder and then moved into src, so
    // that it goes into the outer archive as the sixth entry like any other file.
    ASSERT_EQ(run({"-q", "f.txt", "in/x.txt"}).code, 0);
    std::filesystem::rename(path("f.txt"), path("src/f.txt"));
    args.push_back("src/f.txt");
    ASSERT_EQ(run(args).code, 0);

    const std::string bytes = GetParam().craft(readFile(path("out.zip")));
    writeFile(path("out.zip"), bytes);
    // One file to replace and one to add, so the update has real work to do and an archive left
    // untouched is not just the result of nothing having changed.
    write("src/a.txt", "changed");
    write("src/new.txt", "new");
    // Listed after the sources are written, so that a difference afterwards can only be something
    // the run left behind or removed, such as a temporary file.
    const auto before = listDir(dir_);
    const RunResult r = run({"out.zip", "src/a.txt", "src/new.txt"});
    EXPECT_EQ(r.code, 7) << r.err;
    EXPECT_NE(r.err.find("PKZIP.EXE: \"out.zip\": not a ZIP archive or damaged " + GetParam().message),
              std::string::npos)
        << r.err;
    // A damaged field must not be taken for a disk number: the complaint about several disks
    // belongs to the one case that sets it.
    if (GetParam().name != "MultiDisk") {
        EXPECT_EQ(r.err.find("several disks"), std::string::npos) << r.err;
    }
    expectMessageFormat(r.err);
    EXPECT_EQ(readFile(path("out.zip")), bytes);
    EXPECT_EQ(listDir(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Zipper, Refused,
    ::testing::Values(Refusal {"LyingCounts",
                               [](std::string b) {
                                   // Bytes 8 and 10 hold the entry count for this disk and for the
                                   // whole archive. Both say 2, so they agree with each other and
                                   // only counting the six records shows the lie.
                                   put(b, endRecord(b) + 8, 2, 2);
                                   put(b, endRecord(b) + 10, 2, 2);
                                   return b;
                               },
                               "(end record): it counts 2 entries, the central directory holds 6"},
                      Refusal {"CountsDisagreeWithEachOther",
                               [](std::string b) {
                                   // Only the count for this disk changes; the total at byte 10
                                   // stays 6, so a reader that looks at the total alone would
                                   // notice nothing.
                                   put(b, endRecord(b) + 8, 5, 2);
                                   return b;
                               },
                               "(end record): it counts 5 entries, the central directory holds 6"},
                      Refusal {"FakeEndRecordInComment",
                               [](std::string b) {
                                   // A bare end record is 22 bytes, 4 of signature and 18 of
                                   // zeros. With "hello" before it the comment is 27 bytes long,
                                   // so the real record and the fake one both end exactly at the
                                   // end of the file. The length is set before the fake is
                                   // appended, because afterwards endRecord would find the fake.
                                   const std::string fake = std::string("PK\5\6", 4) + std::string(18, '\0');
                                   put(b, endRecord(b) + 20, 5 + fake.size(), 2);
                                   return b + "hello" + fake;
                               },
                               "(end record): its comment holds another end record"},
                      Refusal {"TruncatedAfterAnInnerArchive", [](std::string b) { return b.substr(0, centralDir(b)); },
                               "(end record): the central directory does not end where the end record stands"},
                      Refusal {"StubNotCountedInTheOffsets", [](std::string b) { return "#!/bin/sh\nexit 0\n" + b; },
                               "(end record): the central directory does not end where the end record stands"},
                      Refusal {"DataAfterTheEndRecord", [](std::string b) { return b + "junk"; },
                               "(end record): 4 bytes follow the end record"},
                      Refusal {"CommentLongerThanTheFile",
                               [](std::string b) {
                                   // No comment bytes follow the record, so all 100 claimed bytes
                                   // lie beyond the end of the file.
                                   put(b, endRecord(b) + 20, 100, 2);
                                   return b;
                               },
                               "(end record): its comment runs 100 bytes past the end of the file"},
                      Refusal {"MultiDisk",
                               [](std::string b) {
                                   // Byte 4 is the number of this disk, which is 0 in an archive
                                   // of one piece.
                                   put(b, endRecord(b) + 4, 1, 2);
                                   return b;
                               },
                               "(end record): the archive spans several disks"},
                      Refusal {"Zip64LocatorOverflow",
                               [](std::string b) {
                                   // A ZIP64 locator is 20 bytes: the signature, a disk number,
                                   // the 64-bit offset of the ZIP64 end record at byte 8 and the
                                   // number of disks at byte 16.
                                   std::string loc = std::string("PK\6\7", 4) + std::string(16, '\0');
                                   // This is 18446744073709551600, 16 short of wrapping. Adding
                                   // the 56 bytes of a ZIP64 end record in 64 bits gives 40, so a
                                   // bounds check made on the sum would let the offset pass.
                                   put(loc, 8, UINT64_MAX - 15, 8);
                                   put(loc, 16, 1, 4);
                                   // The locator has its place directly before the end record,
                                   // which is where a reader looks for it.
                                   return b.insert(endRecord(b), loc);
                               },
                               "(end record): the ZIP64 locator points to 18446744073709551600, outside the archive"},
                      Refusal {"HugeClaimedDirectory",
                               [](std::string b) {
                                   // Byte 12 is the directory's size. The value is close to 4 GiB
                                   // but stays below 0xFFFFFFFF, which would mean that the real
                                   // size stands in a ZIP64 record.
                                   put(b, endRecord(b) + 12, 0xFFFFFF00u, 4);
                                   return b;
                               },
                               "(end record): the central directory does not end where the end record stands"},
                      Refusal {"OverlappingData",
                               [](std::string b) {
                                   // The compressed size stands at byte 20 of the central record
                                   // and byte 18 of the local header. Both grow by 5, from 300 to
                                   // 305, so they still agree and the only fault left is that
                                   // a.txt's data runs 5 bytes into b.txt's local header.
                                   put(b, central(b, 0) + 20, littleEndian(b, central(b, 0) + 20, 4) + 5, 4);
                                   put(b, local(b, 0) + 18, littleEndian(b, local(b, 0) + 18, 4) + 5, 4);
                                   return b;
                               },
                               "(entry \"a.txt\"): its data reaches into entry \"b.txt\""},
                      Refusal {"TwoRecordsOneLocalHeader",
                               [](std::string b) {
                                   // The second record now points at the first entry's header. The
                                   // message names a.txt first and b.txt as the one it shares
                                   // with.
                                   put(b, central(b, 1) + 42, local(b, 0), 4);
                                   return b;
                               },
                               "(entry \"a.txt\"): it shares its local header with entry \"b.txt\""},
                      Refusal {"LocalHeaderPastTheDirectory",
                               [](std::string b) {
                                   // The offset is still before the directory, but only 10 bytes
                                   // remain there and the fixed part of a local header takes 30.
                                   put(b, central(b, 3) + 42, centralDir(b) - 10, 4);
                                   return b;
                               },
                               "(entry \"d.txt\"): its local header lies past the central directory"},
                      Refusal {"LocalNameDiffers",
                               [](std::string b) {
                                   // The name follows the 30 fixed bytes of the local header, so
                                   // c.txt becomes x.txt there while the central record keeps
                                   // c.txt.
                                   b[local(b, 2) + 30] = 'x';
                                   return b;
                               },
                               "(entry \"c.txt\"): its local header holds another name"},
                      Refusal {"LocalCrcDiffers",
                               [](std::string b) {
                                   // Flipping the lowest bit of the CRC at byte 14 gives a
                                   // different value whatever the CRC was, which a fixed number
                                   // could not promise.
                                   put(b, local(b, 4) + 14, littleEndian(b, local(b, 4) + 14, 4) ^ 1, 4);
                                   return b;
                               },
                               "(entry \"e.txt\"): its local header differs from its central record in CRC or size"},
                      Refusal {"LocalMethodDiffers",
                               [](std::string b) {
                                   // Byte 8 of the local header is the method. It now says
                                   // deflate, while the central record still says stored.
                                   put(b, local(b, 1) + 8, 8, 2);
                                   return b;
                               },
                               "(entry \"b.txt\"): its local header differs from its central record"},
                      // The entries carry an extended timestamp (0x5455, 5 bytes) in both headers.
                      Refusal {"CentralExtraFieldClaimsMoreThanItHolds",
                               [](std::string b) {
                                   // Past the 46 fixed bytes, the five-letter name and the field's
                                   // two-byte id stands the field's size. It says 9 where 5 bytes
                                   // of data follow.
                                   put(b, central(b, 2) + 46 + 5 + 2, 9, 2);
                                   return b;
                               },
                               "(entry \"c.txt\"): its extra field in the central directory is malformed: its "
                               "field 0x5455 at byte 0 claims 9 bytes where 5 remain"},
                      Refusal {"CentralExtraFieldLeavesBytesOver",
                               [](std::string b) {
                                   // With size 2 the field ends after 4 + 2 of the 9 extra bytes.
                                   // The 3 left over are too few for the 4-byte head of another
                                   // field.
                                   put(b, central(b, 2) + 46 + 5 + 2, 2, 2);
                                   return b;
                               },
                               "(entry \"c.txt\"): its extra field in the central directory is malformed: 3 bytes "
                               "after its last field are not a field"},
                      Refusal {"LocalExtraFieldClaimsMoreThanItHolds",
                               [](std::string b) {
                                   // The same lie as in the central record, but behind the local
                                   // header's 30 fixed bytes; the central copy stays good, so only
                                   // a reader that checks both finds it.
                                   put(b, local(b, 3) + 30 + 5 + 2, 9, 2);
                                   return b;
                               },
                               "(entry \"d.txt\"): its extra field in the local header is malformed: its field "
                               "0x5455 at byte 0 claims 9 bytes where 5 remain"},
                      Refusal {"TornCentralRecord",
                               [](std::string b) {
                                   // A name of 200 bytes carries the last record beyond the
                                   // directory's end. The index counts from 0 and the message from
                                   // 1, hence record 6.
                                   put(b, central(b, 5) + 28, 200, 2);
                                   return b;
                               },
                               "(central directory record 6): it runs past the central directory"}),
    [](const auto& caseInfo) { return caseInfo.param.name; });

// The end record is consistent with the file's size, so it cannot be refused on that ground; the
// zipper has to look at the directory itself, and must not load all of it to do so.
TEST_F(ZipperTest, HugeClaimedDirectoryOnASparseFileTakesLittleMemory)
{
    // 1.5 GB of holes whose end record claims all of it as central directory.
    const uint64_t size = 1536ull << 20;
    // The directory's offset at byte 16 stays 0, so the claimed directory runs from the start of
    // the file right up to this record.
    std::string end = std::string("PK\5\6", 4) + std::string(18, '\0');
    put(end, 8, 0xFFFF, 2);
    put(end, 10, 0xFFFF, 2);
    // 1610612736 - 22 = 1610612714, which still fits the 4-byte field.
    put(end, 12, size - end.size(), 4);
    const int fd = ::open(path("out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing only the last 22 bytes gives the file its full length; what lies before them is a
    // hole that reads as zeros and takes no disk space.
    ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(size - end.size())),
              static_cast<ssize_t>(end.size()));
    ::close(fd);
    write("a.txt", "a");
    // Measured from a small parent: a child forked from this test would count the test's own pages.
    const std::string cmd
        = sh(dir_,
             "python3 -c 'import resource, subprocess, sys\n"
             "rc = subprocess.run(sys.argv[1:], stderr=open(\"err\", \"w\")).returncode\n"
             "print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' " PKZIP_EXE " out.zip a.txt > rss");
    // The script prints the zipper's exit code instead of passing it on, so 0 is expected here
    // even though the zipper itself must end with 7.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // If the script printed nothing, both stay at -1 and the checks below fail.
    int code = -1;
    long rssKb = -1;
    std::istringstream(readFile(path("rss"))) >> code >> rssKb;
    const std::string err = readFile(path("err"));
    EXPECT_EQ(code, 7) << err;
    // The first record would start at offset 0, in the hole, where zeros stand in place of the
    // signature.
    EXPECT_NE(err.find("(central directory record 1): no record signature"), std::string::npos) << err;
    EXPECT_GT(rssKb, 0);
    // ru_maxrss counts KiB on Linux, so the bound is 200 MiB against a claimed directory of about
    // 1536 MiB.
    EXPECT_LT(rssKb, 200 * 1024) << "KiB at peak";
    EXPECT_EQ(std::filesystem::file_size(path("out.zip")), size);
}

TEST_F(ZipperTest, DataBeforeTheFirstEntryIsKeptWithOffsetsAdjusted)
{
    // The random bytes after the script stand for a program's binary part, so the stub is not just
    // text.
    const std::string stub = "#!/bin/sh\necho a self-extractor would run here\nexit 0\n" + randomData(3000, 7);
    // The character at index 2 is the first after the dot, so 'b' picks c.bin alone and gives it
    // random data.
    for (const char* n : {"a.txt", "b.txt", "c.bin"})
        write(std::string("src/") + n, n[2] == 'b' ? randomData(5000, 1) : textData(5000, static_cast<unsigned>(n[0])));
    ASSERT_EQ(run({"plain.zip", "src"}).code, 0);
    // Put together like this the offsets are too small by the stub's length, a state the zipper
    // refuses, so they are corrected before it runs.
    writeFile(path("sfx.zip"), stub + readFile(path("plain.zip")));
    ASSERT_EQ(std::system(sh(dir_, "zip -qA sfx.zip").c_str()), 0);  // offsets now count the stub
    const auto before = readZip("sfx.zip");

    // Kept as it stands: an entry replaced, one added, the others copied.
    write("src/b.txt", "b, changed");
    write("src/new.txt", "new");
    RunResult r = run({"sfx.zip", "src"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string bytes = readFile(path("sfx.zip"));
    // The stub must come through byte for byte, at the very start of the file.
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    auto after = readZip("sfx.zip");
    ASSERT_EQ(after.size(), 4u);
    // Comparing raw and not just data shows that the unchanged entries were carried over and not
    // packed anew.
    EXPECT_TRUE(after.at("a.txt").raw == before.at("a.txt").raw);
    EXPECT_TRUE(after.at("c.bin").raw == before.at("c.bin").raw);
    EXPECT_EQ(after.at("b.txt").data, "b, changed");
    EXPECT_EQ(after.at("new.txt").data, "new");
    unzipTest("sfx.zip");
    EXPECT_EQ(pythonNames("sfx.zip").size(), 4u);

    // An entry that comes back with the order of the others changed: everything is rewritten.
    std::filesystem::remove_all(path("src"));
    // With src emptied first, c.bin is the only source; a.txt must come from the archive itself.
    write("src/c.bin", "c, changed");
    r = run({"sfx.zip", "src/c.bin"});
    ASSERT_EQ(r.code, 0) << r.err;
    bytes = readFile(path("sfx.zip"));
    EXPECT_EQ(bytes.substr(0, stub.size()), stub);
    after = readZip("sfx.zip");
    EXPECT_EQ(after.at("c.bin").data, "c, changed");
    // Still compared with the state before the first update: two updates on, a.txt's bytes are the
    // same.
    EXPECT_TRUE(after.at("a.txt").raw == before.at("a.txt").raw);
    unzipTest("sfx.zip");
    EXPECT_EQ(pythonNames("sfx.zip").size(), 4u);
}

// A central directory may list its entries in another order than they stand in the file
// (libzip writes such archives after a rename): each entry's bytes run to the next in the file.
TEST_F(ZipperTest, EntriesListedOutOfTheirOrderInTheFileAreKeptWhole)
{
    const std::vector<std::string> names {"a.txt", "b.txt", "c.txt", "d.txt"};
    // Sizes of 3000, 3500, 4000 and 4500 bytes, so an entry cut or copied with another's length
    // does not go unnoticed.
    for (size_t i = 0; i < names.size(); ++i)
        write("src/" + names[i], textData(3000 + 500 * i, static_cast<unsigned>(i)));
    ASSERT_EQ(run({"-q", "out.zip", "src"}).code, 0);
    std::string b = readFile(path("out.zip"));
    const size_t cd = centralDir(b), end = endRecord(b);
    std::vector<std::string> records;
    for (int k = 0; k < 4; ++k) {
        const size_t at = central(b, k);
        records.push_back(
            b.substr(at, 46 + littleEndian(b, at + 28, 2) + littleEndian(b, at + 30, 2) + littleEndian(b, at + 32, 2)));
    }
    // The directory now lists c, a, d, b while the local headers stay in the order a, b, c, d.
    // After c the listing goes back to a, so a length worked out from the next listed record would
    // be negative.
    std::string reordered = records[2] + records[0] + records[3] + records[1];
    // The same records in another order take the same room, so the directory's offset and size in
    // the end record still hold.
    b = b.substr(0, cd) + reordered + b.substr(end);
    writeFile(path("out.zip"), b);
    // Read after the reordering, so the comparison starts from the archive the zipper is really
    // given.
    const auto before = readZip("out.zip");

    write("src/c.txt", "c, changed");
    const RunResult r = run({"out.zip", "src"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 replaced, 3 unchanged"), std::string::npos) << r.out;
    const auto after = readZip("out.zip");
    ASSERT_EQ(after.size(), 4u);
    for (const char* n : {"a.txt", "b.txt", "d.txt"})
        EXPECT_TRUE(after.at(n).raw == before.at(n).raw) << n;
    EXPECT_EQ(after.at("c.txt").data, "c, changed");
    EXPECT_TRUE(unzipTest("out.zip"));
}

TEST_F(ZipperTest, ReplacingADuplicateNameReplacesEveryCopy)
{
    // zipfile warns about a repeated name but writes it; the filter keeps that warning out of the
    // test's output.
    write("make.py",
          "import warnings, zipfile\n"
          "warnings.simplefilter('ignore')\n"
          "with zipfile.ZipFile('dup.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
          "    z.writestr('d.txt', 'old one')\n"
          "    z.writestr('k.txt', 'keep')\n"
          "    z.writestr('d.txt', 'old two')\n");
    ASSERT_EQ(std::system(sh(dir_, "python3 make.py").c_str()), 0);
    // Makes sure the archive really holds both copies before the zipper touches it.
    ASSERT_EQ(pythonNames("dup.zip"), (std::vector<std::string> {"d.txt", "k.txt", "d.txt"}));
    write("src/d.txt", "new");
    const RunResult r = run({"dup.zip", "src/d.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    // One d.txt remains, in the place of the first copy. The names are read with Python because it
    // lists a repeated name each time it occurs.
    EXPECT_EQ(pythonNames("dup.zip"), (std::vector<std::string> {"d.txt", "k.txt"}));
    const auto got = readZip("dup.zip");
    EXPECT_EQ(got.at("d.txt").data, "new");
    EXPECT_EQ(got.at("k.txt").data, "keep");
    unzipTest("dup.zip");
}

// As libzip and Info-ZIP read them: zero padding after the last field (Android's alignment) is
// kept, a field that runs past its room or leftover bytes that are not padding are refused.
TEST_F(ZipperTest, ExtraFieldsAreTakenAsStrictReadersTakeThem)
{
    // In hex: id 0x5455 with its low byte first, size 5, a flag byte and a four-byte time, 9 bytes
    // in all.
    const std::string time = "5554050001c0f3ea5e";  // extended timestamp, modification time only
    // Every case builds on that field. Skipping 8 hex digits drops its 4-byte head, so "55540900"
    // in front claims 9 bytes over the same 5. Four zero bytes form a whole field with id 0 and
    // size 0, while three are too few for a head and pass only as padding.
    const struct {
        const char* what;
        std::string extraHex;
        bool accepted;
    } cases[] = {
        {"three zero bytes of padding", time + "000000", true},
        {"an empty field", time + "00000000", true},
        {"a field claiming more than it holds", "55540900" + time.substr(8), false},
        {"bytes over that are not padding", time + "0100", false},
    };
    write("src/new.txt", "new");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("make.py",
              "import zipfile\n"
              "with zipfile.ZipFile('x.zip', 'w') as z:\n"
              "    i = zipfile.ZipInfo('old.txt', (2020, 1, 2, 3, 4, 6))\n"
              "    i.extra = bytes.fromhex('"
                  + c.extraHex
                  + "')\n"
                    "    z.writestr(i, 'old')\n");
        ASSERT_EQ(std::system(sh(dir_, "rm -f x.zip && python3 make.py").c_str()), 0);
        const std::string before = readFile(path("x.zip"));
        const RunResult r = run({"x.zip", "src/new.txt"});
        if (c.accepted) {
            ASSERT_EQ(r.code, 0) << r.err;
            const auto got = readZip("x.zip");
            // The old entry and the added one: being accepted means the archive can be updated,
            // not only read.
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got.at("old.txt").data, "old");
            EXPECT_TRUE(unzipTest("x.zip"));
        } else {
            EXPECT_EQ(r.code, 7) << r.err;
            EXPECT_NE(r.err.find("(entry \"old.txt\"): its extra field in the central directory is malformed"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(readFile(path("x.zip")), before);
        }
    }
}

TEST_F(ZipperTest, OtherZippersArchivesWithDescriptorsAndZip64AreUpdated)
{
    write("a.txt", textData(40000, 1));
    write("b.txt", textData(20000, 2));
    // With "stream" the output is a pipe, where zipfile cannot go back to fill in sizes and writes
    // them after the data instead. Otherwise it writes a file and forces ZIP64 fields on entries
    // far too small to need them.
    write("py.py",
          "import sys, zipfile\n"
          "stream = sys.argv[1] == 'stream'\n"
          "out = sys.stdout.buffer if stream else open(sys.argv[1], 'wb')\n"
          "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
          "    for n in ('a.txt', 'b.txt'):\n"
          "        with open(n, 'rb') as f, z.open(n, 'w', force_zip64=not stream) as w:\n"
          "            w.write(f.read())\n");
    struct Maker {
        std::string name, command;
        bool libzipReads = true;  // libzip finds Info-ZIP's streamed ZIP64 local fields inconsistent
    };
    // Piping through cat matters: a plain redirection to a file could be seeked, and the tool
    // could then do without descriptors.
    const std::vector<Maker> makers {
        {"infozip-descriptors.zip", "zip -q - a.txt b.txt | cat > infozip-descriptors.zip", false},
        {"infozip-zip64.zip", "zip -q -fz infozip-zip64.zip a.txt b.txt"},
        {"python-descriptors.zip", "python3 py.py stream | cat > python-descriptors.zip"},
        {"python-zip64.zip", "python3 py.py python-zip64.zip"},
        // 7-Zip is 7zz on Debian 12 and 7z on later releases.
        {"7zip.zip", "\"$(command -v 7zz || command -v 7z)\" a -tzip -bd -bso0 7zip.zip a.txt b.txt"},
    };
    // src holds no a.txt, so that entry can only be copied from the old archive, while b.txt is
    // replaced and c.txt added.
    write("src/b.txt", "b, changed");
    write("src/c.txt", "c");
    for (const auto& m : makers) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(std::system(sh(dir_, m.command).c_str()), 0);
        // a.txt as it stands, first in the file: local header, data and any descriptor.
        const std::string old = readFile(path(m.name));
        // A local header's name starts at byte 30. If a tool put another entry first, the bytes
        // taken next would not be a.txt's.
        ASSERT_EQ(old.substr(30, 5), "a.txt");
        // The search for the next local header starts at 4 to get past a.txt's own signature at 0.
        const std::string keptBytes = old.substr(0, old.find(std::string("PK\3\4", 4), 4));
        const RunResult r = run({m.name, "src"});
        ASSERT_EQ(r.code, 0) << r.err;
        // Looks anywhere in the file, since the test asks that the bytes survive whole and not
        // where they stand.
        EXPECT_NE(readFile(path(m.name)).find(keptBytes), std::string::npos) << "a.txt was not copied as it stood";
        if (m.libzipReads) {
            const auto after = readZip(m.name);
            ASSERT_EQ(after.size(), 3u);
            EXPECT_EQ(after.at("a.txt").data, readFile(path("a.txt")));
            EXPECT_EQ(after.at("b.txt").data, "b, changed");
        }
        unzipTest(m.name);
        // Checked for every maker, including the one libzip is not asked to read: old entries keep
        // their order and the new one comes last.
        EXPECT_EQ(pythonNames(m.name), (std::vector<std::string> {"a.txt", "b.txt", "c.txt"}));
    }
}

}  // namespace
}  // namespace zt
