/*
 * Checks the settings store, which keeps texts by application, section and key in an ini file
 * under the configuration folder. The tests save and read through SaveSetting and GetSetting, and
 * go round them with readAll and writeAll to inspect the raw bytes or plant a prepared file. The
 * rule they share is that a store which cannot be read or written throws platform::Failure and
 * leaves what is on disk as it was.
 */
#include "TestSupport.h"

#include "platform/Failure.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::GetSetting;
using platform::SaveSetting;

namespace {
// A file that cannot be opened gives the same empty result as an empty file, so callers compare
// with content known not to be empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// ASSERT_TRUE leaves only this helper when it fails; the calling test carries on.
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
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "10", "none"), "none");
    SaveSetting("Quarno", "SPTH", "10", "/data/my reports/*.*");
    SaveSetting("Quarno", "Default Paths", "Source", "/data/");
    SaveSetting("Quarno", "PKPATH", "1", "C:\\PK\\PKZIP.EXE");
    // A real line break, a backslash followed by n, and an equals sign must stay distinct from one
    // another when the value is read back.
    SaveSetting("Quarno", "DPTH", "1", "line\nbreak \\n and = signs");
    SaveSetting("Quarno", "SPTH", "10", "/data/ünïcode/*.txt");
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "10"), "/data/ünïcode/*.txt");
    EXPECT_EQ(GetSetting("Quarno", "Default Paths", "Source"), "/data/");
    EXPECT_EQ(GetSetting("Quarno", "PKPATH", "1"), "C:\\PK\\PKZIP.EXE");
    EXPECT_EQ(GetSetting("Quarno", "DPTH", "1"), "line\nbreak \\n and = signs");
    // Key "10" exists in this section but "1" does not: keys match whole, so the default comes
    // back.
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "1", "dflt"), "dflt");

    const QString path = testsupport::configHome() + "/Quarno/Quarno.ini";
    EXPECT_EQ(platform::settingsFilePath("Quarno"), path);
    const QByteArray file = readAll(path);
    EXPECT_TRUE(file.contains("[Default Paths]\nSource=/data/\n")) << file.constData();
    EXPECT_TRUE(file.contains("[SPTH]\n10=")) << file.constData();
}

TEST(SettingsStore, DamagedFileIsAFailureAndIsNeverRewritten)
{
    const QString path = platform::settingsFilePath("Quarno");
    const QByteArray damaged = "[ZP]\n1=0\nthis line is not an entry\n";
    writeAll(path, damaged);
    // The wanted entry is intact and stands before the bad line, yet reading still fails: one bad
    // line condemns the whole file.
    EXPECT_THROW(GetSetting("Quarno", "ZP", "1"), platform::Failure);
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "1"), platform::Failure);
    EXPECT_EQ(readAll(path), damaged);
}

TEST(SettingsStore, UnreadableOrUnwritableStoreIsAFailure)
{
    // Mode bits do not bind root, so the checks below mean something only for an unprivileged
    // user.
    if (testsupport::rerunUnprivileged())
        return;
    const QString path = platform::settingsFilePath("Quarno");
    SaveSetting("Quarno", "ZP", "1", "0");
    const QByteArray before = readAll(path);
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0500);
    // The file itself is still writable here; taking write permission from its folder is enough to
    // make the save fail.
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "1"), platform::Failure);
    ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
    ::chmod(QFile::encodeName(path).constData(), 0);
    // A file that exists but cannot be read must not pass for a missing one, which would give the
    // default.
    EXPECT_THROW(GetSetting("Quarno", "ZP", "1"), platform::Failure);
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // Compared only after the mode is restored, since readAll would otherwise return nothing.
    EXPECT_EQ(readAll(path), before);
}

TEST(SettingsStore, ForeignLinesAndCrLfAreRead)
{
    writeAll(platform::settingsFilePath("Quarno"), "; written by hand\r\n[ZP]\r\n3=0\r\n\r\n[SPTH]\r\n3=/x\r\n");
    // The value must come back without the carriage return that ends its line.
    EXPECT_EQ(GetSetting("Quarno", "ZP", "3"), "0");
    EXPECT_EQ(GetSetting("Quarno", "SPTH", "3"), "/x");
    SaveSetting("Quarno", "ZP", "4", "1");
    EXPECT_EQ(GetSetting("Quarno", "ZP", "3"), "0");
    EXPECT_EQ(GetSetting("Quarno", "ZP", "4"), "1");
}

TEST(SettingsStore, StoreInTheWayOfAFolderOrAFileIsAFailure)
{
    const QString path = platform::settingsFilePath("Quarno");
    // The store's name taken by a folder: nothing can be read or written.
    QDir().mkpath(path);
    EXPECT_THROW(GetSetting("Quarno", "ZP", "1"), platform::Failure);
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "1"), platform::Failure);
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The store's folder taken by a file: nothing can be written, reading finds nothing.
    QDir(path).removeRecursively();
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    writeAll(testsupport::configHome() + "/Quarno.tmp", "x");
    // The folder's name now belongs to a plain file, so the store's path has a file as its parent
    // and cannot be created.
    QFile::rename(testsupport::configHome() + "/Quarno.tmp", QFileInfo(path).absolutePath());
    EXPECT_THROW(SaveSetting("Quarno", "ZP", "1", "1"), platform::Failure);
    EXPECT_EQ(readAll(QFileInfo(path).absolutePath()), "x");
}
