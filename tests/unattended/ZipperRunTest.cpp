/*
 * Tests ZipperRun, which starts a zipper for each row job and reports how it ended, and the
 * helpers that find an archive's temporary file. runAll carries out a list of jobs and collects
 * the reports from onEnd. The first test steers a RecordingZipper through environment variables
 * and compares the arguments it recorded; the second looks at the signal handlers after a run. The
 * last test starts no process: it writes the temporary files itself and asks for their sizes.
 */
#include "RecordingZipper.h"
#include "TestSupport.h"

#include "pkzip/Contract.h"
#include "unattended/Archives.h"
#include "unattended/Zippers.h"

#include <QFile>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

using namespace unattended;

namespace {

std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// One onEnd report, copied so that it outlives the run.
struct Ended {
    int row;
    RowEnd end;
};

std::vector<Ended> runAll(const std::string& zipper, const std::vector<RowJob>& jobs)
{
    std::vector<Ended> ended;
    ZipperRun run(zipper, 1);
    run.onEnd = [&](const RowJob& job, const RowEnd& end) { ended.push_back({job.row, end}); };
    // run returns 0 and counts the job even when a zipper exits with an error or cannot be
    // started; only onEnd tells these ends apart.
    EXPECT_EQ(run.run(jobs), 0);
    EXPECT_EQ(run.ended(), static_cast<int>(jobs.size()));
    return ended;
}

// Does nothing: the signal test only needs its address to recognise it.
void noteSignal(int) {}

}  // namespace

// Each run in one process starts the window's command, withholds the window's show state and
// screen, and hears the zipper's exit code and its status descriptor.
TEST(ZipperRun, StartsTheCommandAndHearsHowEachZipperEnded)
{
    testsupport::RecordingZipper zipper;
    // Set here because the empty show= and screen= in the records prove something only if this
    // process has both variables.
    qputenv("QUARNO_SHOW_STATE", "1");
    qputenv("QUARNO_SCREEN", "DP-2");
    const struct {
        const char* exit;
        const char* outcome;
        int code;
        bool unchanged;
    } cases[] = {
        {"0", "written", pkzip::kOk, false},
        {"0", "unchanged", pkzip::kOk, true},
        {"0", "", pkzip::kOk, false},
        {"4", "not-written", pkzip::kNothingMatched, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.exit) + " " + c.outcome);
        zipper.clear();
        qputenv("QUARNO_TEST_EXIT", c.exit);
        qputenv("QUARNO_TEST_OUTCOME", c.outcome);
        const auto ended
            = runAll(local(zipper.path()), {{3, "-n.zip", "/src/*.*", "a"}, {7, "/o/b.zip", "b/*.*", "b"}});
        ASSERT_EQ(ended.size(), 2u);
        for (const Ended& e : ended) {
            EXPECT_EQ(e.end.kind, RowEnd::Kind::Exited);
            EXPECT_EQ(e.end.code, c.code);
            EXPECT_EQ(e.end.unchanged, c.unchanged);
        }
        auto records = zipper.records(2);
        // "./" sorts before "/o", so the expected order holds whichever zipper recorded first.
        std::sort(records.begin(), records.end());
        // A destination with a leading dash gets ./ in front, so that the zipper cannot read it as
        // an option.
        EXPECT_EQ(records,
                  (std::vector<QStringList> {{"./-n.zip", "/src/*.*", "show=", "screen="},
                                             {"/o/b.zip", "b/*.*", "show=", "screen="}}));
    }
    for (const char* name : {"QUARNO_SHOW_STATE", "QUARNO_SCREEN", "QUARNO_TEST_EXIT", "QUARNO_TEST_OUTCOME"})
        qunsetenv(name);

    const auto missing = runAll(local(testsupport::tempDir()) + "/no zipper", {{1, "a.zip", "a/*.*", "a"}});
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].end.kind, RowEnd::Kind::NotStarted);
    // For NotStarted the code is an errno value, not an exit code.
    EXPECT_EQ(missing[0].end.code, ENOENT);
}

// The run hears the stop signals only while it lasts: the handlers it found are there again.
TEST(ZipperRun, GivesBackTheSignalHandlersItFound)
{
    testsupport::RecordingZipper zipper;
    struct sigaction mine {};
    struct sigaction before[3] {};
    mine.sa_handler = noteSignal;
    const int heard[] = {SIGTERM, SIGHUP, SIGCHLD};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(::sigaction(heard[i], &mine, &before[i]), 0);
    runAll(local(zipper.path()), {{1, "a.zip", "a/*.*", "a"}});
    for (int i = 0; i < 3; ++i) {
        struct sigaction now {};
        // One call puts the earlier handler back and reads into now what the run left.
        ASSERT_EQ(::sigaction(heard[i], &before[i], &now), 0);
        EXPECT_EQ(now.sa_handler, noteSignal) << ::strsignal(heard[i]);
    }
}

// The status line counts what a running zipper wrote to its temporary file, whatever the
// destination's name: with ".zip", without it (the zipper adds it), or too long for a stem.
TEST(ArchivePaths, TheTemporaryFileOfEveryDestinationIsFound)
{
    const std::string folder = local(testsupport::tempDir());
    const std::string longName = std::string(240, 'n') + ".zip";
    const struct {
        std::string destination, archive;
    } cases[] = {
        {"plain.zip", "plain.zip"},
        {"bare", "bare.zip"},
        {longName, longName},
        {"-dash.zip", "-dash.zip"},
    };
    const auto write = [&](const std::string& name, qsizetype size) {
        QFile f(QFile::decodeName(QByteArray::fromStdString(folder + "/" + name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    };
    write(pkzip::tempFileName("other.zip", 7), 1000);  // another archive's: never counted
    // Each case writes another size, 11 to 14 bytes, so a temporary file of an earlier case cannot
    // pass for its own.
    qsizetype size = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.substr(0, 20));
        write(pkzip::tempFileName(c.archive, 0x1234), ++size);
        EXPECT_EQ(archivePath(folder + "/" + c.destination).name, c.archive);
        EXPECT_EQ(writtenSoFar(folder + "/" + c.destination), static_cast<unsigned long long>(size));
    }
}
