/*
 * Exercises an ini-style settings store through its free functions and compares the resulting file
 * byte for byte. GetSetting answers from a copy held in memory, SaveSetting changes that copy and
 * merges the change into the file, and SettingsBatch puts the write off to its end. A new
 * settings::SettingsState stands for a new run: the file is read again and failures are told
 * afresh. The file's place follows XDG_CONFIG_HOME, so tests that change it do so before asking
 * for the path. Some tests need root and start again unprivileged, passing a folder to the second
 * process in an environment variable.
 */
#include "TestSupport.h"

#include "SharedStick.h"
#include "platform/Failure.h"
#include "settings/SettingsState.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

using settings::GetSetting;
using settings::SaveSetting;

namespace {
// A file that cannot be opened reads as empty, so a comparison with "" also holds for a missing
// store.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Replaces the whole file and makes its parent folders first. A failed ASSERT returns from this
// helper only; the calling test is marked as failed but goes on.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
}  // namespace

TEST(SettingsStore, RoundTripsTextsUnderExactSectionAndKeyNames)
{
    // No file exists yet: the default comes back and reading is not a failure.
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "10", "none"), "none");
    SaveSetting("Quarno", "SPTH", "10", "/data/my reports/*.*");
    SaveSetting("Quarno", "Default Paths", "Source", "/data/");
    SaveSetting("Quarno", "PKPATH", "1", "C:\\PK\\PKZIP.EXE");
    // The \\n here is a backslash and the letter n, two characters. The store has no escapes, so
    // the file must hold them as they are, and only the first = on a line separates key from
    // value.
    SaveSetting("Quarno", "DPTH", "1", "back\\slash \\n and = signs");
    SaveSetting("Quarno", "SPTH", "10", "/data/ünïcode/*.txt");
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "10"), "/data/ünïcode/*.txt");
    EXPECT_EQ(GetSetting("Quarno", "Default Paths", "Source"), "/data/");
    EXPECT_EQ(GetSetting("Quarno", "PKPATH", "1"), "C:\\PK\\PKZIP.EXE");
    EXPECT_EQ(GetSetting("Quarno", "DPTH", "1"), "back\\slash \\n and = signs");
    // Key 1 exists under PKPATH and DPTH, and SPTH has a key 10. Neither may answer for SPTH/1, so
    // section and key both have to match in full.
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "1", "dflt"), "dflt");

    const QString path = testsupport::configHome() + "/Quarno/Quarno.ini";
    EXPECT_EQ(settings::settingsFilePath("Quarno"), path);
    const QByteArray file = readAll(path);
    EXPECT_TRUE(file.contains("[Default Paths]\nSource=/data/\n")) << file.constData();
    EXPECT_TRUE(file.contains("[SPTH]\n10=")) << file.constData();
    EXPECT_TRUE(file.contains("[DPTH]\n1=back\\slash \\n and = signs\n")) << file.constData();
    // Up to here the reads could be answered from memory alone; this makes the next one prove that
    // the non-ASCII text survived the file.
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "10"), "/data/ünïcode/*.txt") << "read back from the file";
}

TEST(SettingsStore, FileThatIsMostlyNotSettingsIsAFailureAndIsNeverRewritten)
{
    const QString path = settings::settingsFilePath("Quarno");
    // Six lines: a header, one entry, a comment and three that are none of these. With so little
    // of it readable, the file is refused as a whole instead of line by line.
    const QByteArray damaged = "[ZP]\n1=0\nthis line is not an entry\nnor is this one\n; a comment\nthree\n";
    writeAll(path, damaged);
    EXPECT_THROW(GetSetting("Quarno", "ZP", "1"), platform::Failure);
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "1"), platform::Failure);
    EXPECT_THROW(settings::checkSettingsStore("Quarno"), platform::Failure);
    // The refused save must leave every byte in place, as the entries may still be recovered by
    // hand.
    EXPECT_EQ(readAll(path), damaged);
}

TEST(SettingsStore, BadLineIsLeftOutToldOnceAndKeptWhileEveryOtherKeyIsReadAndSaved)
{
    const QString path = settings::settingsFilePath("Quarno");
    const struct {
        QByteArray line;
        const char* why;
    } cases[] = {
        {QByteArray("1=/tmp/a\0b", 10), "line 5: it holds a NUL character"},
        {QByteArray("\0\0\0\0", 4), "line 5: it holds a NUL character"},
        {"no entry at all", "line 5: it is neither a [section], a key=value nor a comment"},
        {"=no key", "line 5: it is neither a [section], a key=value nor a comment"},
        {"1=/a\rb", "line 5: it holds a carriage return"},
    };
    // emplace ends the previous state before it builds the next, so one run is over before another
    // starts.
    std::optional<settings::SettingsState> run;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        run.emplace();  // the store read again, as by the next run
        // The bad line comes fifth, after [ZP], its two entries and [SPTH], which is the number
        // the message must give. An entry of the same section follows it, to show that reading
        // goes on. With CRLF line ends the final carriage return is part of the line end, while
        // the one in "1=/a\\rb" is inside the value.
        const QByteArray file = "[ZP]\r\n1=0\r\n2=1\r\n[SPTH]\r\n" + c.line + "\r\n2=/two\r\n[DPTH]\r\n1=/out.zip\r\n";
        writeAll(path, file);
        try {
            settings::checkSettingsStore("Quarno");
            ADD_FAILURE() << "the bad line is not told";
        } catch (const platform::Failure& f) {
            EXPECT_TRUE(f.description().contains(c.why)) << f.description().toStdString();
            EXPECT_TRUE(f.description().contains(path)) << f.description().toStdString();
        }
        EXPECT_NO_THROW(settings::checkSettingsStore("Quarno")) << "told once";
        EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "0");
        EXPECT_EQ(GetSetting("Quarno", "ZP", "2"), "1");
        // Two of the cases begin with "1=", yet neither gives SPTH/1 a value, not even the part
        // before the NUL or the carriage return.
        EXPECT_EQ(GetSetting("Quarno", "SPTH", "1", "dflt"), "dflt");
        EXPECT_EQ(GetSetting("Quarno", "SPTH", "2"), "/two");
        EXPECT_EQ(GetSetting("Quarno", "DPTH", "1"), "/out.zip");

        SaveSetting("Quarno", "ZP", "1", "1");
        QByteArray expected = file;
        // "1=0" with its line end occurs once, under [ZP], so this replaces a single line of the
        // expected text.
        expected.replace("1=0\r\n", "1=1\r\n");
        EXPECT_EQ(readAll(path), expected) << "the bad line stays byte for byte";
        SaveSetting("Quarno", "SPTH", "1", "/new");
        // The bad line is not taken for the old entry of key 1, even where it starts with "1=".
        // The key counts as new and goes after the section's last entry, 2=/two.
        expected.replace("2=/two\r\n", "2=/two\r\n1=/new\r\n");
        EXPECT_EQ(readAll(path), expected);

        run.emplace();  // the store read again, as by the next run
        EXPECT_EQ(GetSetting("Quarno", "SPTH", "1"), "/new");
        // SPTH/1 has a good value by now, but the bad line is still in the file, so a new run has
        // to tell it again.
        EXPECT_THROW(settings::checkSettingsStore("Quarno"), platform::Failure) << "told again at the next start";
    }
}

TEST(SettingsStore, BrokenSectionHeaderHidesItsEntriesButNoOthers)
{
    const QString path = settings::settingsFilePath("Quarno");
    // The NUL is joined on as a single character, since inside the literal it would end the text.
    // The result is a header [DP, NUL, TH] with two entries below it.
    const QByteArray file = QByteArray("[SPTH]\n1=/one\n[DP") + '\0' + "TH]\n1=/hidden\n2=/hidden\n[ZP]\n1=0\n";
    writeAll(path, file);
    EXPECT_THROW(settings::checkSettingsStore("Quarno"), platform::Failure);
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "1"), "/one");
    // If the broken header were just skipped, the lines after it would continue [SPTH] and this
    // would give /hidden.
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "2", "none"), "none") << "not taken from the broken section";
    // The header is not mended by dropping the NUL either: its entries belong to no section.
    EXPECT_EQ(GetSetting("Quarno", "DPTH", "1", "none"), "none");
    EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "0");
    SaveSetting("Quarno", "SPTH", "2", "/two");
    // The new entry goes before the broken header. Placed after /hidden, it would be among the
    // entries that the next run leaves out.
    EXPECT_EQ(readAll(path), QByteArray(file).replace("1=/one\n", "1=/one\n2=/two\n"));
}

TEST(SettingsStore, UnreadableOrUnwritableStoreIsAFailure)
{
    // Permission bits do not stop root, so the chmod calls below would prove nothing there; the
    // body has to run as an ordinary user.
    if (testsupport::rerunUnprivileged())
        return;
    const QString path = settings::settingsFilePath("Quarno");
    SaveSetting("Quarno", "ZP", "1", "0");
    const QByteArray before = readAll(path);
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0500);
    // The file itself is still writable, only its folder is not. The save fails all the same,
    // because it makes a new file in the folder and puts that in place of the old one.
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "1"), platform::Failure);
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
    ::chmod(QFile::encodeName(path).constData(), 0);
    // The store is read once per run: an unreadable one shows at the next start.
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    EXPECT_THROW(GetSetting("Quarno", "ZP", "1"), platform::Failure);
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // The mode has to be restored before this, since readAll gives empty bytes for a file it may
    // not open.
    EXPECT_EQ(readAll(path), before);
}

TEST(SettingsStore, ForeignLinesAndCrLfAreRead)
{
    writeAll(settings::settingsFilePath("Quarno"), "; written by hand\r\n[ZP]\r\n3=0\r\n\r\n[SPTH]\r\n3=/x\r\n");
    // The value must be "0" without a carriage return: with CRLF line ends that character belongs
    // to the line end.
    EXPECT_EQ(GetSetting("Quarno", "ZP", "3"), "0");
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "3"), "/x");
    SaveSetting("Quarno", "ZP", "4", "1");
    EXPECT_EQ(GetSetting("Quarno", "ZP", "3"), "0");
    EXPECT_EQ(GetSetting("Quarno", "ZP", "4"), "1");
}

TEST(SettingsStore, StoreInTheWayOfAFolderOrAFileIsAFailure)
{
    const QString path = settings::settingsFilePath("Quarno");
    // The store's name taken by a folder: nothing can be read or written.
    QDir().mkpath(path);
    // A folder in the file's place is not the same as a missing file: the default is not given,
    // the read fails.
    EXPECT_THROW(GetSetting("Quarno", "ZP", "1"), platform::Failure);
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "1"), platform::Failure);
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The store's folder taken by a file: nothing can be written, reading finds nothing.
    QDir(path).removeRecursively();
    // Removes the whole settings folder with whatever the failed saves left in it, so that a file
    // can take its name.
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    // Forgets the failure already told and the values held from the first half. Without it, the
    // save below would not be judged on its own.
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    writeAll(testsupport::configHome() + "/Quarno.tmp", "x");
    QFile::rename(testsupport::configHome() + "/Quarno.tmp", QFileInfo(path).absolutePath());
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "1"), platform::Failure);
    // The file in the way must be neither removed nor replaced to make room for the folder.
    EXPECT_EQ(readAll(QFileInfo(path).absolutePath()), "x");
}

namespace {
// Written by hand and by other tools: a byte-order mark, CRLF line ends, comments, a foreign
// section, a duplicate key, a byte that is not UTF-8 and no line end after the last line.
const QByteArray kHandWritten = "\xEF\xBB\xBF; kept by hand\r\n"
                                "[Foreign]\r\n"
                                "x = spaced ; not a comment\r\n"
                                "\r\n"
                                "[SPTH]\r\n"
                                "1=C:\\Data\\Reports\\*.*\r\n"
                                "2=/data/caf\xE9/*.*\r\n"
                                "3=\"quoted\" path;with#marks=and=equals\r\n"
                                "3=duplicate\r\n"
                                "# trailing comment\r\n"
                                "[PKPATH]\r\n"
                                "1=C:\\PK\\PKZIP.EXE\r\n"
                                "[DPTH]\r\n"
                                "1=D:\\Backup\\reports.zip";
}  // namespace

// Reads a file that other tools have written, saves it unchanged, then changes one value and adds
// two keys. After each stage the whole file is compared, so a stray change to the byte-order mark,
// the comments, the spacing or the line ends shows up.
TEST(SettingsStore, ValuesAreTheRawBytesAndUnchangedLinesStayByteForByte)
{
    const QString path = settings::settingsFilePath("Quarno");
    writeAll(path, kHandWritten);
    // Nothing is trimmed around the =, so "x = spaced" has the key "x " and the value " spaced"
    // with what follows. A ; or # inside a value is data, quotes are kept, and of two entries with
    // key 3 the first one counts.
    const struct {
        const char* section;
        const char* key;
        QString value;
    } cases[] = {
        {"SPTH", "1", "C:\\Data\\Reports\\*.*"},
        {"SPTH", "2", QString::fromUtf8("/data/caf\xE9/*.*")},  // shown with a replacement character
        {"SPTH", "3", "\"quoted\" path;with#marks=and=equals"},
        {"PKPATH", "1", "C:\\PK\\PKZIP.EXE"},
        {"DPTH", "1", "D:\\Backup\\reports.zip"},
        {"Foreign", "x ", " spaced ; not a comment"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSetting("Quarno", c.section, c.key), c.value) << c.section << "/" << c.key;

    // Saving what was read changes nothing, the byte that is not UTF-8 included.
    for (const auto& c : cases)
        SaveSetting("Quarno", c.section, c.key, GetSetting("Quarno", c.section, c.key));
    // SPTH/2 is the hard case. Its byte E9 was read as the replacement character, and writing that
    // back would turn one byte into EF BF BD. Saving a text equal to what was read must therefore
    // leave the line alone.
    EXPECT_EQ(readAll(path), kHandWritten);

    QByteArray expected = kHandWritten;
    expected.replace("1=C:\\Data\\Reports\\*.*\r\n", "1=E:\\new\\*.*\r\n");
    SaveSetting("Quarno", "SPTH", "1", "E:\\new\\*.*");
    EXPECT_EQ(readAll(path), expected) << "only the changed line differs";

    // A new key goes after its section's last entry, a new section at the end, with the
    // file's own line end.
    SaveSetting("Quarno", "SPTH", "4", "/four");
    SaveSetting("Quarno", "ZP", "5", "0");
    expected.replace("3=duplicate\r\n", "3=duplicate\r\n4=/four\r\n");
    // The last line had no line end. The first \\r\\n closes it, the second makes the empty line
    // before the new section.
    expected += "\r\n\r\n[ZP]\r\n5=0\r\n";
    EXPECT_EQ(readAll(path), expected);
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    for (const auto& c : cases) {
        // SPTH/1 was changed above and is checked by itself after the loop. QByteArray is used so
        // that contents are compared, not pointers.
        if (QByteArray(c.section) != "SPTH" || QByteArray(c.key) != "1") {
            EXPECT_EQ(GetSetting("Quarno", c.section, c.key), c.value) << c.section << "/" << c.key;
        }
    }
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "1"), "E:\\new\\*.*");
}

TEST(SettingsStore, ValueThatCannotBeReadBackIsAFailureAndWritesNothing)
{
    const QString path = settings::settingsFilePath("Quarno");
    writeAll(path, "[SPTH]\n1=/a\n");
    // Each value would come back different or not at all. The line feed would start a real [ZP]
    // section with an entry of its own, the final carriage return would merge with a CRLF line
    // end, and a NUL makes a line unreadable. A surrogate half without its partner has no UTF-8
    // form.
    const QString refused[] = {
        "/a\n[ZP]\n1=0",
        "/a\r",
        QString::fromUtf16(u"/tmp/a\0b", 8),
        QString(QChar(0xD83D)) + "/half",
        "/half" + QString(QChar(0xDE00)),
    };
    for (const QString& value : refused) {
        // Tried on a key that exists and on a new one, as changing a line and adding a line must
        // both refuse the value.
        EXPECT_THROW(SaveSetting("Quarno", "SPTH", "1", value), platform::Failure) << value.toStdString();
        EXPECT_THROW(SaveSetting("Quarno", "SPTH", "2", value), platform::Failure) << value.toStdString();
    }
    EXPECT_EQ(readAll(path), "[SPTH]\n1=/a\n");
    // A refused value must not stay in memory either. A read-only file is different: there the
    // value is valid and is kept for the run.
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "1"), "/a");
    // F0 9F 98 80 becomes the pair D83D DE00 in a QString, the same halves that were refused
    // singly above. Together they are accepted, as are a tab and inner spaces.
    SaveSetting("Quarno", "SPTH", "2", QString::fromUtf8("/\xF0\x9F\x98\x80 \t whole"));
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "2"), QString::fromUtf8("/\xF0\x9F\x98\x80 \t whole"));
    EXPECT_NO_THROW(settings::checkSettingsStore("Quarno"));
}

TEST(SettingsStore, ReadOnceAndWrittenOverWhatAnotherWriterLeft)
{
    const QString path = settings::settingsFilePath("Quarno");
    writeAll(path, "[ZP]\n1=1\n2=1\n");
    EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "1");
    // Another program writes after our read: its change stays, ours goes over it.
    writeAll(path, "[ZP]\n1=1\n2=0\n; theirs\n");
    EXPECT_EQ(GetSetting("Quarno", "ZP", "2"), "1") << "kept in memory, not read again";
    // The save starts from the file as it is now and puts only the key changed here over it.
    // Writing the whole copy in memory would bring back 2=1 and drop their comment.
    SaveSetting("Quarno", "ZP", "1", "0");
    EXPECT_EQ(readAll(path), "[ZP]\n1=0\n2=0\n; theirs\n");
    // The save has also taken the other writer's value into memory: this read gave "1" before it.
    EXPECT_EQ(GetSetting("Quarno", "ZP", "2"), "0");
}

TEST(SettingsStore, BatchWritesOnceAtItsEnd)
{
    const QString path = settings::settingsFilePath("Quarno");
    writeAll(path, "[ZP]\n1=1\n");
    {
        settings::SettingsBatch batch;
        // The first pass changes the existing entry 1, the other nineteen add new ones.
        for (int i = 1; i <= 20; ++i)
            SaveSetting("Quarno", "ZP", QString::number(i), "0");
        EXPECT_EQ(readAll(path), "[ZP]\n1=1\n") << "nothing written inside the batch";
        // Reads inside the batch already see values that the file does not have yet.
        EXPECT_EQ(GetSetting("Quarno", "ZP", "20"), "0");
        batch.commit();
    }
    QByteArray all = "[ZP]\n";
    for (int i = 1; i <= 20; ++i)
        all += QByteArray::number(i) + "=0\n";
    // New keys follow in the order they were saved, so 10 comes after 9 and not after 1.
    EXPECT_EQ(readAll(path), all);
}

TEST(SettingsStore, LinkStaysALinkAndItsTargetIsWritten)
{
    const QString path = settings::settingsFilePath("Quarno");
    const QString real = testsupport::tempDir() + "/dotfiles/quarno.ini";
    writeAll(real, "[ZP]\n1=1\n");
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(QFile::link(real, path));
    SaveSetting("Quarno", "ZP", "1", "0");
    // Renaming a new file over this path would replace the link with a plain file. The save has to
    // resolve the link first and replace the file it leads to.
    EXPECT_TRUE(QFileInfo(path).isSymLink());
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), real);
    EXPECT_EQ(readAll(real), "[ZP]\n1=0\n");
    // The identity is the resolved target, not the path under which the store was opened.
    EXPECT_EQ(settings::settingsStoreIdentity("Quarno"), QFileInfo(real).canonicalFilePath());
}

TEST(SettingsStore, ReadOnlyStoreIsReportedOnceAndNeverReplaced)
{
    const QString path = settings::settingsFilePath("Quarno");
    writeAll(path, "[ZP]\n1=1\n");
    // Replacing a file takes write permission on its folder, not on the file, so the system alone
    // would let this save through. The store has to look at the file's mode and refuse by itself,
    // also when the tests run as root.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    struct stat before {};
    ::stat(QFile::encodeName(path).constData(), &before);
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "0"), platform::Failure);
    // The same failure a second time is only counted. The value is held in memory, as the first
    // one is.
    EXPECT_NO_THROW(SaveSetting("Quarno", "ZP", "2", "0")) << "told once";
    struct stat after {};
    ::stat(QFile::encodeName(path).constData(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(after.st_mode & 0777, 0444u);
    EXPECT_EQ(readAll(path), "[ZP]\n1=1\n");
    EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "0") << "the run keeps what the user did";
    QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
    // The lock file may stay after a save; it is not a copy of the store.
    left.removeAll("Quarno.ini.lock");
    EXPECT_EQ(left, QStringList {"Quarno.ini"}) << "no temporary file left behind";
}

// A kiosk: what keeps every save from succeeding is said once, and the run then keeps its changes
// in memory with no failure and nothing written.
TEST(SettingsStore, StoreThatCannotBeSavedIsToldOnceAndTheRunKeepsItsChanges)
{
    if (testsupport::rerunUnprivileged())
        return;
    // The ASSERT leaves only the lambda, so a failed chmod marks the test as failed but does not
    // stop it.
    const auto chmodTo = [](const QString& p, mode_t m) { ASSERT_EQ(::chmod(QFile::encodeName(p).constData(), m), 0); };
    const struct {
        const char* what;
        mode_t configMode, folderMode, fileMode;  // 0: the folder or file is missing
        const char* told;  // %c the config home, %f the store's folder, %s the store
    } cases[] = {
        {"all writable", 0700, 0700, 0600, ""},
        {"a read-only file", 0700, 0700, 0444, "the settings file %s is read-only"},
        {"a read-only folder", 0700, 0555, 0600, "the settings folder %f may not be written (Permission denied)"},
        {"a missing folder in a read-only one", 0555, 0, 0,
         "the settings folder %f does not exist and cannot be made in %c (Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString config = testsupport::tempDir() + "/config";
        // Must come before settingsFilePath, which builds the path from this variable.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        const QString store = settings::settingsFilePath("Quarno");
        const QString folder = QFileInfo(store).absolutePath();
        QDir().mkpath(config);
        if (c.folderMode)
            writeAll(store, "[ZP]\n1=1\n");
        // What has been told is remembered per state, so each case needs a new one to get its
        // message.
        const settings::SettingsState run;
        if (c.fileMode)
            chmodTo(store, c.fileMode);
        if (c.folderMode)
            chmodTo(folder, c.folderMode);
        chmodTo(config, c.configMode);
        const QString told = QString::fromUtf8(c.told).replace("%c", config).replace("%f", folder).replace("%s", store);
        // This check returns the reason as text and does not throw; an empty text means there is
        // nothing to tell.
        EXPECT_EQ(settings::checkSettingsSavable("Quarno"), told);
        EXPECT_EQ(settings::checkSettingsSavable("Quarno"), "") << "told once";
        // The obstacle was told by the check above, so this save does not throw even though it is
        // the first to meet it.
        EXPECT_NO_THROW(SaveSetting("Quarno", "ZP", "1", "0"));
        {
            settings::SettingsBatch batch;
            SaveSetting("Quarno", "ZP", "2", "0");
            EXPECT_NO_THROW(batch.commit());
        }
        EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "0");
        // Three results: both changes where the store can be saved, the old text where it cannot,
        // and empty bytes where the folder is missing and there is no file to open.
        EXPECT_EQ(readAll(store), told.isEmpty() ? "[ZP]\n1=0\n2=0\n" : c.folderMode ? "[ZP]\n1=1\n" : "");
        // Write permission comes back, outer folder first, so that later steps can change and
        // remove what is here.
        chmodTo(config, 0700);
        if (c.folderMode)
            chmodTo(folder, 0700);
    }
    // The variable belongs to the whole process, so later tests would otherwise use this test's
    // folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(testsupport::configHome()));
}

TEST(SettingsStore, RepeatedWriteFailuresAreCountedAndToldByTheCommitADifferentOneAtOnce)
{
    const QString path = settings::settingsFilePath("Quarno");
    writeAll(path, "[ZP]\n1=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    // The first failure is thrown. The saves of keys 2 and 3 meet the same one and are only
    // counted, which gives the "2 earlier failures" expected below.
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "0"), platform::Failure);
    EXPECT_NO_THROW(SaveSetting("Quarno", "ZP", "2", "0"));
    EXPECT_NO_THROW(SaveSetting("Quarno", "ZP", "3", "0"));
    {
        settings::SettingsBatch batch;
        SaveSetting("Quarno", "ZP", "4", "0");
        try {
            // A commit tells its failure even when it is one already told, and adds the count of
            // those passed over in silence.
            batch.commit();
            ADD_FAILURE() << "the end of the batch does not tell the failure";
        } catch (const platform::Failure& f) {
            EXPECT_TRUE(f.description().contains("read-only")) << f.description().toStdString();
            EXPECT_TRUE(f.description().contains("2 earlier failures")) << f.description().toStdString();
        }
    }
    // A batch left by an exception still writes; its failure is owed to the next write.
    try {
        settings::SettingsBatch batch;
        SaveSetting("Quarno", "ZP", "5", "0");
        // Leaves the block without a commit, so the batch ends in its destructor while the
        // exception is under way. A second exception from there would end the program, so the
        // failure is kept for a later call to throw.
        throw std::runtime_error("passing through");
    } catch (const std::runtime_error&) {}
    // Being read-only was told long ago, so without the debt from the batch this save would only
    // be counted. The next one is quiet again because the debt is paid.
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "6", "0"), platform::Failure) << "owed by the batch";
    EXPECT_NO_THROW(SaveSetting("Quarno", "ZP", "7", "0"));
    // A different failure is told at once.
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    // A folder now has the store's name. That is another cause than being read-only, so it is told
    // although failures have been told before.
    QDir().mkpath(path);
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "8", "0"), platform::Failure);
    EXPECT_NO_THROW(SaveSetting("Quarno", "ZP", "9", "0"));
    // Once a write succeeds, every change held since is in the file.
    QDir().rmdir(path);
    // Nothing is in the way any more and the old file is gone, so the new one is built from what
    // memory holds.
    EXPECT_NO_THROW(SaveSetting("Quarno", "ZP", "10", "0"));
    QByteArray all = "[ZP]\n";
    for (int i = 1; i <= 10; ++i)
        all += QByteArray::number(i) + "=0\n";
    // Includes 1=0 from the very first refused save, 5 from the batch left by the exception and
    // the keys that were only counted.
    EXPECT_EQ(readAll(path), all);
}

namespace {
// A small filesystem of its own under the settings folder; unmounted at the end.
class SmallDisk {
public:
    // Mounts a tmpfs of 64 KiB over the folder, which has to exist as the mount point. Without the
    // right to mount, mounted() stays false and the test can skip.
    explicit SmallDisk(const QString& where) : where_(QFile::encodeName(where))
    {
        QDir().mkpath(where);
        mounted_ = ::mount("quarno-test", where_.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    // MNT_DETACH takes the mount out of the tree even if a file on it is still open.
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(where_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    QByteArray where_;
    bool mounted_ = false;
};
}  // namespace

TEST(SettingsStore, FullDiskIsToldOldFileStaysAndNothingIsLeftBehind)
{
    const QString path = settings::settingsFilePath("Quarno");
    // Must be mounted before the store is written: a file made earlier would lie hidden beneath
    // the mount.
    SmallDisk disk(QFileInfo(path).absolutePath());
    if (!disk.mounted())
        GTEST_SKIP() << "needs root and a tmpfs mount to make a full filesystem";
    writeAll(path, "[SPTH]\n1=/a\n");
    // 200000 ASCII characters take 200000 bytes in UTF-8, about three times the 65536 bytes of the
    // disk.
    const QString huge(200000, QLatin1Char('x'));
    EXPECT_THROW(SaveSetting("Quarno", "SPTH", "1", huge), platform::Failure);
    // "/b" would fit by itself, but memory still holds the huge value for key 1, and each save
    // writes all changes not yet in the file.
    EXPECT_NO_THROW(SaveSetting("Quarno", "SPTH", "2", "/b")) << "the same failure is counted";
    EXPECT_EQ(readAll(path), "[SPTH]\n1=/a\n");
    QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
    left.removeAll("Quarno.ini.lock");
    EXPECT_EQ(left, QStringList {"Quarno.ini"}) << "no temporary file left behind";
    {
        settings::SettingsBatch batch;
        try {
            // Nothing was saved in this batch, yet its commit tries again to write what is held.
            // The one earlier failure is the save of key 2.
            batch.commit();
            ADD_FAILURE() << "the end of the batch does not tell the failure";
        } catch (const platform::Failure& f) {
            EXPECT_TRUE(f.description().contains("1 earlier failure")) << f.description().toStdString();
        }
    }
    // The short text takes the place of the huge one in memory, so everything held fits again and
    // key 2 reaches the file with it.
    SaveSetting("Quarno", "SPTH", "1", "/small again");
    EXPECT_EQ(readAll(path), "[SPTH]\n1=/small again\n2=/b\n");
}

TEST(SettingsStore, CopiesOfAKilledSaveGoAtTheNextStartAndNothingElse)
{
    const QString path = settings::settingsFilePath("Quarno");
    const QString dir = QFileInfo(path).absolutePath();
    writeAll(path, "[ZP]\n1=0\n");
    // A copy is named after the store, followed by .quarno-save- and six letters or digits.
    const QStringList ours = {"Quarno.ini.quarno-save-Ab12Cd", "Quarno.ini.quarno-save-999999"};
    // Each look-alike misses the pattern in one point: no marker, five characters instead of six,
    // something after the six, or another store's name.
    QStringList kept = {"Quarno.ini",
                        "Quarno.ini.Ffm266",  // no marker: may be anybody's
                        "Quarno.ini.quarno-save-Ab12C",  // not what the writer makes
                        "Quarno.ini.quarno-save-Ab12Cd.bak", "Other.ini.quarno-save-Ab12Cd"};
    for (const QString& name : ours + kept.mid(1))
        writeAll(dir + "/" + name, "[ZP]\n1=1\n");
    // A look-alike that is a folder or a link is not a copy we wrote either.
    QDir().mkpath(dir + "/Quarno.ini.quarno-save-Folder");
    // Folder, Linked and NotOur all have six letters. These names match, so only the type or the
    // owner of the entry can save it from removal.
    ASSERT_TRUE(QFile::link(path, dir + "/Quarno.ini.quarno-save-Linked"));
    kept << "Quarno.ini.quarno-save-Folder"
         << "Quarno.ini.quarno-save-Linked";
    // Only root can give a file to another user, so the foreign copy is left out in an ordinary
    // run.
    if (::geteuid() == 0) {
        const QString foreign = dir + "/Quarno.ini.quarno-save-NotOur";
        writeAll(foreign, "x");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        kept << "Quarno.ini.quarno-save-NotOur";
    }
    // The lock file is made further down and must stay as well. It is listed before the sort so
    // that the final comparison can be exact.
    kept << "Quarno.ini.lock";
    kept.sort();

    // A writer that holds the lock may still be filling its copy: nothing goes.
    const int held = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // A flock belongs to the opened file, not to the process. The store opens the lock by itself
    // and so finds it taken, as it would with another program.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The first read of a run is what clears old copies. With the lock taken it skips the clearing
    // but still gives the value.
    EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "0");
    QStringList all = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : ours)
        EXPECT_TRUE(all.contains(name)) << name.toStdString();
    ::close(held);

    // Closing the descriptor released the lock, so the first read of this run may clear the
    // copies.
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "0");
    all = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    all.sort();
    EXPECT_EQ(all, kept);
}

TEST(SettingsStore, StoreThatIsNoTextIsReportedAndNeverOverwritten)
{
    const QByteArray noise = testsupport::noiseBytes(4000, 2463534242u);
    // "[ZP]" and "1=1" as little-endian UTF-16 with its byte-order mark. In \\0001 the escape ends
    // after three octal digits, leaving a NUL and the character 1.
    static const char kUtf16[] = "\xFF\xFE[\0Z\0P\0]\0\n\0001\0=\0001\0\n\0";
    // The size comes from the array, less its closing NUL, because the text itself is full of
    // NULs.
    const QByteArray utf16(kUtf16, sizeof kUtf16 - 1);
    std::optional<settings::SettingsState> run;
    for (const QByteArray& bytes : {noise, utf16}) {
        run.emplace();  // the store read again, as by the next run
        const QString path = settings::settingsFilePath("Quarno");
        writeAll(path, bytes);
        EXPECT_THROW(GetSetting("Quarno", "ZP", "1"), platform::Failure);
        EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "0"), platform::Failure);
        {
            settings::SettingsBatch batch;
            // A store that cannot be understood is refused at the save, even inside a batch.
            // Nothing is held for later, so the commit has nothing to write or tell.
            EXPECT_THROW(SaveSetting("Quarno", "SPTH", "1", "/x"), platform::Failure);
            EXPECT_NO_THROW(batch.commit());
        }
        EXPECT_EQ(readAll(path), bytes);
    }
}

namespace {
// A group of its own for the test, removed at the end.
class TestGroup {
public:
    // The process id in the name keeps test processes running at the same time apart. made() is
    // true only when the group was both created and found again; otherwise nothing is deleted at
    // the end.
    TestGroup() : name_(QStringLiteral("quarno-t%1").arg(::getpid()))
    {
        if (::geteuid() != 0 || QProcess::execute("groupadd", {name_}) != 0)
            return;
        // The record belongs to the C library and may be overwritten by a later call, so the
        // number is copied out at once.
        if (const group* g = ::getgrnam(name_.toLocal8Bit().constData())) {
            gid_ = g->gr_gid;
            made_ = true;
        }
    }
    ~TestGroup()
    {
        if (made_)
            QProcess::execute("groupdel", {name_});
    }
    bool made() const { return made_; }
    gid_t gid() const { return gid_; }
    const QString& name() const { return name_; }

private:
    QString name_;
    gid_t gid_ = 0;
    bool made_ = false;
};

QByteArray attribute(const QString& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), name, value.data(), value.size());
    return n < 0 ? QByteArray("<none>") : value.left(n);
}

// A path that cannot be examined gives a record of zeros, not an error.
struct stat statOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}
}  // namespace

TEST(SettingsStore, SharedStoreKeepsOwnerGroupModeAclAndAttributesOnEverySave)
{
    TestGroup team;
    if (!team.made())
        GTEST_SKIP() << "needs root to make a group and hand the store to another owner";
    const QString path = settings::settingsFilePath("Quarno");
    writeAll(path, "[ZP]\n1=1\n");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), 65534, team.gid()), 0);
    ASSERT_EQ(::chmod(name.constData(), 0640), 0);
    // The ACL comes after the chmod because a chmod on a file with an ACL changes its mask.
    if (QProcess::execute("setfacl", {"-m", "u:daemon:r,g:" + team.name() + ":rw", path}) != 0
        || QProcess::execute("setfattr", {"-n", "user.note", "-v", "shared with the team", path}) != 0)
        GTEST_SKIP() << "the file system here keeps no ACL or extended attribute";
    // Taken after setfacl, which changes the mode too: the group bits now show the mask, r and rw
    // joined to rw, so 0640 has become 0660.
    const struct stat before = statOf(path);
    const QByteArray acl = attribute(path, "system.posix_acl_access");
    ASSERT_NE(acl, "<none>");

    ino_t previous = before.st_ino;
    // Two saves, because the second starts from a file that the first one made. Anything not
    // carried over would be missing by then.
    for (const char* value : {"0", "1"}) {
        SaveSetting("Quarno", "ZP", "1", value);
        EXPECT_EQ(readAll(path), QByteArray("[ZP]\n1=") + value + "\n");
        const struct stat after = statOf(path);
        // A new inode shows that a fresh file took the old one's place. It would have the saver's
        // owner and default rights, so everything compared below must have been copied onto it.
        EXPECT_NE(after.st_ino, previous) << "replaced, not written in place";
        previous = after.st_ino;
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, team.gid());
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl);
        EXPECT_EQ(attribute(path, "user.note"), "shared with the team");
    }
}

TEST(SettingsStore, StoreThatWouldLoseItsGroupIsNotReplaced)
{
    // Empty in the first process. Root sets it for the unprivileged second process, which then
    // runs the part below.
    const QByteArray shared = qgetenv("QUARNO_TEST_SHARED_CONFIG");
    if (::geteuid() == 0) {
        // Set up as root, saved as nobody, who may not give a file the group it is not in.
        TestGroup team;
        if (!team.made())
            GTEST_SKIP() << "cannot make a group here";
        // mkdtemp writes the final name over the X characters, so the array has to be writable.
        QByteArray where = QFile::encodeName(testsupport::tempDir()) + "/shared-XXXXXX";
        ASSERT_TRUE(::mkdtemp(where.data()));
        const QString config = QFile::decodeName(where);
        writeAll(config + "/Quarno/Quarno.ini", "[ZP]\n1=1\n");
        // Nobody gets the folders and the file, but the file's group is one that nobody is not a
        // member of.
        for (const QString& p : {config, config + "/Quarno", config + "/Quarno/Quarno.ini"})
            ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, p.endsWith(".ini") ? team.gid() : 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(config + "/Quarno/Quarno.ini").constData(), 0640), 0);
        // The temporary folder above ours must let nobody through.
        for (QString up = QFileInfo(config).absolutePath(); up != "/"; up = QFileInfo(up).absolutePath())
            ::chmod(QFile::encodeName(up).constData(), statOf(up).st_mode | 0111);
        // Must be set before the second process starts, which takes over the environment as it is
        // then.
        qputenv("QUARNO_TEST_SHARED_CONFIG", where);
        testsupport::rerunUnprivileged();
        qunsetenv("QUARNO_TEST_SHARED_CONFIG");
        return;
    }
    if (shared.isEmpty())
        GTEST_SKIP() << "needs root to make a store shared through a group its user is not in";
    qputenv("XDG_CONFIG_HOME", shared);
    const settings::SettingsState nextRun;  // the store read again, as by the next run
    const QString path = settings::settingsFilePath("Quarno");
    const struct stat before = statOf(path);
    EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "1");
    try {
        SaveSetting("Quarno", "ZP", "1", "0");
        ADD_FAILURE() << "saved although the group was lost";
    } catch (const platform::Failure& f) {
        // A new file made by nobody would get nobody's own group, and only root or a member may
        // set the other one. The save is refused, since replacing the file would shut the team
        // out.
        EXPECT_TRUE(f.description().contains("could not keep who may use it")) << f.description().toStdString();
        EXPECT_TRUE(f.description().contains("group")) << f.description().toStdString();
    }
    EXPECT_EQ(readAll(path), "[ZP]\n1=1\n");
    // The same inode and group show that the file was never swapped, not even for a moment and
    // back.
    EXPECT_EQ(statOf(path).st_ino, before.st_ino);
    EXPECT_EQ(statOf(path).st_gid, before.st_gid);
    QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
    left.removeAll("Quarno.ini.lock");
    EXPECT_EQ(left, QStringList {"Quarno.ini"}) << "no temporary file left behind";
}

// A stick every user shares shows root:root 0777 on every file and takes no chmod: another
// user's store there is made and saved again like anywhere else.
TEST(SettingsStore, StoreOnAStickSharedByEveryUserIsSaved)
{
    const QByteArray onStick = qgetenv("QUARNO_TEST_STICK_CONFIG");
    if (::geteuid() == 0) {
        const QString work = testsupport::tempDir();
        ::chmod(QFile::encodeName(work).constData(), 0755);
        const testsupport::SharedStick stick(testsupport::SharedStick::Kind::Fat,
                                             QFile::encodeName(work).toStdString());
        if (!stick.mounted())
            GTEST_SKIP() << stick.skipReason();
        for (QString up = QFileInfo(work).absolutePath(); up != "/"; up = QFileInfo(up).absolutePath())
            ::chmod(QFile::encodeName(up).constData(), statOf(up).st_mode | 0111);
        // The config folder does not exist on the stick yet; the first save has to make it.
        qputenv("QUARNO_TEST_STICK_CONFIG", QByteArray::fromStdString(stick.dir()) + "/config");
        testsupport::rerunUnprivileged();
        qunsetenv("QUARNO_TEST_STICK_CONFIG");
        return;
    }
    if (onStick.isEmpty())
        GTEST_SKIP() << "needs root to mount a stick";
    qputenv("XDG_CONFIG_HOME", onStick);
    const QString path = settings::settingsFilePath("Quarno");
    {
        // The block ends this state before the next one starts, as two runs would follow each
        // other.
        const settings::SettingsState firstRun;
        SaveSetting("Quarno", "ZP", "1", "1");
    }
    const settings::SettingsState nextRun;
    EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "1");
    // The first save made a new file, this one replaces a file that exists. Only here do an owner
    // and a mode have to be matched that the stick does not let the user set.
    SaveSetting("Quarno", "ZP", "1", "0");
    EXPECT_EQ(readAll(path), "[ZP]\n1=0\n");
    QStringList left = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files);
    left.removeAll("Quarno.ini.lock");
    EXPECT_EQ(left, QStringList {"Quarno.ini"}) << "no temporary file left behind";
}

TEST(SettingsStore, NewStoreTakesTheRightsItsFolderHandsDown)
{
    // A new file asks for 0666, and 0666 without the bits of 027 is 0640. A copy left at the 0600
    // that mkstemp gives would fail the check below. The mask holds for the whole process, so it
    // is put back right after the save.
    const mode_t before = ::umask(027);
    SaveSetting("Quarno", "ZP", "1", "1");
    ::umask(before);
    EXPECT_EQ(statOf(settings::settingsFilePath("Quarno")).st_mode & 07777, 0640u);
}

// Root's store is never written through a link another user planted in a shared folder.
TEST(SettingsStore, LinkOfAnotherUserInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's link";
    const QString path = settings::settingsFilePath("Quarno");
    const QString folder = QFileInfo(path).absolutePath();
    const QString hidden = testsupport::tempDir() + "/hidden.ini";
    ASSERT_TRUE(QDir().mkpath(folder));
    // World-writable with the sticky bit, like /tmp: everyone may add a name there, but not remove
    // another user's.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    // The target does not exist. Following the link would create it, which the check for the
    // hidden file would show.
    ASSERT_TRUE(QFile::link(hidden, path));
    // lchown changes the owner of the link itself; chown would go to the target.
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    try {
        SaveSetting("Quarno", "ZP", "1", "0");
        ADD_FAILURE() << "saved through the link";
    } catch (const platform::Failure& f) {
        EXPECT_TRUE(f.description().contains("is a link of another user in a shared folder"))
            << f.description().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(hidden));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}

// A folder where the store cannot be renamed over (nor a copy removed) is told before anything
// is made there.
TEST(SettingsStore, AppendOnlyFolderIsToldAndGetsNoCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to set folder attributes";
    const QString path = settings::settingsFilePath("Quarno");
    writeAll(path, "[ZP]\n1=1\n");
    const QString folder = QFileInfo(path).absolutePath();
    // An append-only folder takes new files but lets none be renamed or removed, so a copy made
    // there could neither become the store nor be cleaned up.
    if (QProcess::execute("chattr", {"+a", folder}) != 0)
        GTEST_SKIP() << "the file system here takes no chattr +a";
    try {
        SaveSetting("Quarno", "ZP", "1", "0");
        ADD_FAILURE() << "saved in an append-only folder";
    } catch (const platform::Failure& f) {
        EXPECT_TRUE(f.description().contains("is append-only")) << f.description().toStdString();
    }
    const QStringList left = QDir(folder).entryList(QDir::Files);
    // The attribute is removed before the checks, as the folder could not be deleted with it.
    QProcess::execute("chattr", {"-a", folder});
    EXPECT_EQ(readAll(path), "[ZP]\n1=1\n");
    // Not even the lock file is there, so the folder is examined before the lock is made. Other
    // tests have to take the lock out of the list first.
    EXPECT_EQ(left, QStringList {"Quarno.ini"});
}

// Root saved this user's settings and was killed: its writers' lock (root's, 0600) stays in the
// user's folder. The user's next save clears it when no one holds it, and refuses while someone does.
TEST(SettingsStore, WritersLockLeftByAnotherUserIsClearedOnlyWhenFree)
{
    const QByteArray foreign = qgetenv("QUARNO_TEST_FOREIGN_LOCK");
    if (::geteuid() == 0) {
        QByteArray where = QFile::encodeName(testsupport::tempDir()) + "/foreign-XXXXXX";
        ASSERT_TRUE(::mkdtemp(where.data()));
        const QString config = QFile::decodeName(where);
        const QString lock = config + "/Quarno/Quarno.ini.lock";
        writeAll(config + "/Quarno/Quarno.ini", "[ZP]\n1=1\n");
        // Made by root and left out of the change of owner below, so it is the one file in the
        // folder that the user does not own.
        writeAll(lock, "");
        for (const QString& p : {config, config + "/Quarno", config + "/Quarno/Quarno.ini"})
            ASSERT_EQ(::chown(QFile::encodeName(p).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0600), 0);
        for (QString up = QFileInfo(config).absolutePath(); up != "/"; up = QFileInfo(up).absolutePath())
            ::chmod(QFile::encodeName(up).constData(), statOf(up).st_mode | 0111);
        // The held pass must come first. It leaves the store at 1=1, which the second process
        // expects at its start in both passes; the free pass saves 1=0.
        for (const bool held : {true, false}) {
            SCOPED_TRACE(held ? "held by a live writer" : "left by a killed writer");
            const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            if (held)
                ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            else
                ::close(fd);
            // The folder and the kind of pass travel in one variable, joined by a colon.
            qputenv("QUARNO_TEST_FOREIGN_LOCK", where + (held ? ":held" : ":free"));
            testsupport::rerunUnprivileged();
            // The descriptor stays open until the second process is done, because closing it would
            // release the lock.
            if (held) {
                ::close(fd);
                EXPECT_EQ(statOf(lock).st_uid, 0u) << "a held lock stays";
            } else {
                // The folder belongs to the user, who may therefore remove root's file from it.
                // The new owner shows that the lock was replaced and not just opened.
                EXPECT_EQ(statOf(lock).st_uid, 65534u) << "made anew by the user";
            }
        }
        qunsetenv("QUARNO_TEST_FOREIGN_LOCK");
        EXPECT_EQ(readAll(config + "/Quarno/Quarno.ini"), "[ZP]\n1=0\n");
        return;
    }
    if (foreign.isEmpty())
        GTEST_SKIP() << "needs root to leave a lock of another user";
    const bool held = foreign.endsWith(":held");
    // Cuts at the last colon, so a colon in the folder's own path does no harm.
    qputenv("XDG_CONFIG_HOME", foreign.left(foreign.lastIndexOf(':')));
    const settings::SettingsState run;
    EXPECT_EQ(GetSetting("Quarno", "ZP", "1"), "1");
    if (!held) {
        SaveSetting("Quarno", "ZP", "1", "0");
        return;
    }
    try {
        SaveSetting("Quarno", "ZP", "1", "0");
        ADD_FAILURE() << "saved although another writer holds the lock";
    } catch (const platform::Failure& f) {
        // The user may not open root's lock, mode 0600, for writing, and it is in use. The save
        // has to fail here, since clearing a held lock would let two writers work at once.
        EXPECT_TRUE(f.description().contains("Cannot lock the settings file")) << f.description().toStdString();
    }
}
