// Never leaking or altering an archive: file modes, permissions, links and locks,
// signals, closed output, files that grow while zipped, a file system that is full.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Harness.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

// The marker ".pkzip-" is in the names of both the temporary files (".pkzip-tmp-") and the lock
// file (".out.zip.pkzip-lock"), so an empty result after a run means that neither was left in
// `dir`.
std::vector<std::string> ownFiles(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& n : listDir(dir))
        if (n.find(".pkzip-") != std::string::npos)
            v.push_back(n);
    return v;
}

// The mask drops the file type and keeps permission, setuid, setgid and sticky bits. A failed stat
// gives 0, which equals none of the modes expected below, so a missing file fails the comparison.
mode_t modeOf(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Tests look for this text in the error output to know that a zipper is blocked on the lock before
// they signal it or release the lock.
constexpr const char* kWaiting = "waiting for another zipper to finish with this archive";

class Guard : public ZipperTest {
protected:
    // Starts a zipper on a large compressible file and returns once its temporary file is being written.
    pid_t startLarge(const std::vector<std::string>& args, const RunSpec& spec = {})
    {
        // `args` must cover this file: 40 MiB of text keeps the zipper busy long enough for the
        // polling below to catch it at work.
        write("src/large.txt", textData(40u << 20, 7));
        const pid_t pid = start(args, spec);
        const bool caught = waitUntil(
            [&] {
                // The file may vanish between listing and stat, so a failed stat only moves on to
                // the next name. A size above 0 is required because a file just created does not
                // yet show that writing has begun.
                for (const auto& n : ownFiles(dir_)) {
                    struct stat st {};
                    if (n.find(".pkzip-tmp-") != std::string::npos && ::stat(path(n).c_str(), &st) == 0
                        && st.st_size > 0)
                        return true;
                }
                return false;
            },
            60);
        // EXPECT rather than ASSERT: a fatal assertion cannot be used in a function that returns a
        // value, and the caller needs the pid to finish the process either way.
        EXPECT_TRUE(caught) << "never saw the temporary file being written";
        return pid;
    }
};

TEST_F(Guard, ANewArchiveHasTheModeItsFolderHandsDownFromTheStart)
{
    // The temporary file is made as the archive will be, never chmodded afterwards.
    const pid_t pid = startLarge({"-9", "-q", "out.zip", "src/*.*"}, RunSpec {.umask = 022});
    // Looked at while the zipper still runs: with umask 022 the temporary file must already have
    // 0666 & ~022 = 0644, not a mode that is corrected at the end.
    for (const auto& n : ownFiles(dir_))
        if (n.find(".pkzip-tmp-") != std::string::npos) {
            EXPECT_EQ(modeOf(path(n)), 0644u) << n;
        }
    ASSERT_EQ(finish(pid).code, 0);
    EXPECT_EQ(modeOf(path("out.zip")), 0644u) << "a new archive gets 0666 less the umask";

    struct Case {
        int umask;
        mode_t before, after;  // 0 before: a new archive
    };
    fs::remove(path("src/large.txt"));
    write("src/a.txt", "a");
    // New archives follow the umask: 0666 less 027 is 0640, less 077 is 0600. Existing ones keep
    // their mode whatever the umask: 0640 stays under umask 0, where a new file would get 0666,
    // and 0600 stays under 022, where it would get 0644.
    for (const Case& c : {Case {027, 0, 0640}, Case {077, 0, 0600}, Case {0, 0640, 0640}, Case {022, 0600, 0600}}) {
        SCOPED_TRACE(c.umask);
        fs::remove(path("out.zip"));
        if (c.before) {
            ASSERT_EQ(run({"out.zip", "src/a.txt"}).code, 0);
            ::chmod(path("out.zip").c_str(), c.before);
            // The content must differ from what was stored, or the run could leave the archive
            // unchanged and the mode check would say nothing about rewriting it.
            write("src/a.txt", "changed " + std::to_string(c.before));
        }
        ASSERT_EQ(run({"out.zip", "src/a.txt"}, RunSpec {.umask = c.umask}).code, 0);
        EXPECT_EQ(modeOf(path("out.zip")), c.after);
    }
}

TEST_F(Guard, ArchiveTheUserMayNotWriteIsRefusedUntouched)
{
    struct Case {
        std::string name;
        mode_t mode;
        bool ownedByUser, folderWritable, asUser;
        int code;
    };
    write("src/a.txt", "new");
    // In the second case the folder is writable, so the kernel would let the user rename a new
    // file over the archive; the refusal has to come from the archive's own permissions. The third
    // is the reverse: a writable file in a folder that takes no new files. Root is not bound by
    // the 0444 bits, so the last run succeeds.
    for (const Case& c : {Case {"read-only file of the user", 0444, true, true, true, 9},
                          Case {"someone else's file", 0644, false, true, true, 9},
                          Case {"folder the user may not write", 0666, false, false, true, 9},
                          Case {"read-only file, run by root", 0444, false, true, false, 0}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = path("dest");
        fs::remove_all(folder);
        fs::create_directory(folder);
        write("seed.txt", "seed");
        ASSERT_EQ(run({"dest/out.zip", "seed.txt"}).code, 0);
        const std::string before = readFile(folder + "/out.zip");
        if (c.ownedByUser) {
            // Giving a file away needs root, so this test has to run as root. 65534 is the usual
            // id of nobody, the user that `asNobody` runs are meant to match.
            ASSERT_EQ(::chown((folder + "/out.zip").c_str(), 65534, 65534), 0);
        }
        ::chmod((folder + "/out.zip").c_str(), c.mode);
        ::chmod(folder.c_str(), c.folderWritable ? 0777 : 0755);
        ::chmod(dir_.c_str(), 0777);
        const RunResult r = run({"dest/out.zip", "src/a.txt"}, RunSpec {.asNobody = c.asUser});
        EXPECT_EQ(r.code, c.code) << r.err;
        expectMessageFormat(r.err);
        EXPECT_TRUE(ownFiles(folder).empty());
        if (c.code != 0) {
            // The missing first letter lets both "Permission" and "permission" match.
            EXPECT_NE(r.err.find("ermission"), std::string::npos) << r.err;
            EXPECT_EQ(readFile(folder + "/out.zip"), before);
        } else {
            EXPECT_EQ(readZip("dest/out.zip").at("a.txt").data, "new");
        }
        // Holds for the successful run too: root rewrites the archive, and it is still 0444
        // afterwards.
        EXPECT_EQ(modeOf(folder + "/out.zip"), c.mode);
    }
}

TEST_F(Guard, LinkedDestinationWritesItsTargetAndKeepsTheLink)
{
    struct Case {
        std::string name, link, target;  // target relative to the link's folder
        bool exists;
    };
    write("src/a.txt", "a");
    for (const Case& c : {Case {"link to an archive", "link.zip", "real/out.zip", true},
                          Case {"link to a missing archive", "link.zip", "real/out.zip", false},
                          Case {"link to a link", "twice.zip", "link.zip", true},
                          Case {"link to a missing name without extension", "noext", "real/archive", false}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path("real"));
        // `fs::remove` takes away the link itself, not its target, and does nothing when the name
        // is absent, so links left dangling by the previous case are cleared as well.
        for (const char* n : {"link.zip", "twice.zip", "noext"})
            fs::remove(path(n));
        fs::create_directories(path("real"));
        // Builds the chain twice.zip -> link.zip -> real/out.zip, so that following a single link
        // would end at another link and not at the archive.
        if (c.link == "twice.zip")
            fs::create_symlink("real/out.zip", path("link.zip"));
        fs::create_symlink(c.target, path(c.link));
        const std::string real = c.link == "twice.zip" ? "real/out.zip" : c.target;
        if (c.exists) {
            write("seed.txt", "seed");
            ASSERT_EQ(run({real, "seed.txt"}).code, 0);
        }
        const RunResult r = run({c.link, "src/a.txt"});
        EXPECT_EQ(r.code, 0) << r.err;
        // Renaming a finished archive onto the path as typed would put a regular file in the
        // link's place.
        EXPECT_TRUE(fs::is_symlink(path(c.link)));
        const auto got = readZip(real);
        // Two entries, the seed and a.txt, show that the existing target was updated; a fresh
        // archive would hold only a.txt. For "noext" the result is read from real/archive, so an
        // added extension would be noticed.
        EXPECT_EQ(got.size(), c.exists ? 2u : 1u);
        EXPECT_EQ(got.at("a.txt").data, "a");
        unzipTest(real);
        EXPECT_TRUE(ownFiles(dir_).empty());
        EXPECT_TRUE(ownFiles(path("real")).empty());
    }
}

// Every spelling of one archive waits for the lock of the archive itself, and says so.
TEST_F(Guard, EverySpellingSharesTheLockAndALongWaitIsTold)
{
    write("src/a.txt", "a");
    fs::create_directories(path("real"));
    fs::create_symlink("real/out.zip", path("link.zip"));
    for (const std::string spelling : {"link.zip", "./real/../real/out.zip", "real/out.zip"}) {
        SCOPED_TRACE(spelling);
        fs::remove(path("real/out.zip"));
        // The archive does not exist at this point: the lock is a file of its own beside it, so it
        // can be held before there is anything to zip into.
        HeldLock lock(path("real/out.zip"));
        const pid_t pid = start({spelling, "src/a.txt"});
        ASSERT_TRUE(waitUntil([&] { return errSoFar().find(kWaiting) != std::string::npos; }, 30)) << errSoFar();
        EXPECT_TRUE(stillRunning(pid));
        EXPECT_FALSE(fs::exists(path("real/out.zip")));
        expectMessageFormat(errSoFar());
        // Must come before `finish`, which waits for a zipper that is itself waiting for this
        // lock.
        lock.release();
        const RunResult r = finish(pid);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(readZip("real/out.zip").at("a.txt").data, "a");
        EXPECT_TRUE(ownFiles(path("real")).empty());
    }
}

// Whether `pid` ignores `sig` now: the kernel then drops the signal as it is sent.
bool ignores(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The value is a hexadecimal mask in which signal n is bit n - 1: SIGHUP (1) is bit 0,
        // SIGTERM (15) would be bit 14. `stoull` skips the tab after the colon.
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
}

TEST_F(Guard, IgnoredHangupStaysIgnored)
{
    write("src/a.txt", "a");
    HeldLock lock(path("out.zip"));
    const pid_t pid = start({"out.zip", "src/a.txt"}, RunSpec {.ignoredSignals = {SIGHUP}});
    ASSERT_TRUE(waitUntil([&] { return errSoFar().find(kWaiting) != std::string::npos; }, 30));
    // The disposition is read before the signal is sent, because a process about to die from it
    // could still look alive right after `kill`.
    EXPECT_TRUE(ignores(pid, SIGHUP)) << "the zipper took over a hangup its caller ignores";
    ::kill(pid, SIGHUP);
    EXPECT_TRUE(stillRunning(pid)) << "a hangup the caller ignores ended the zipper";
    lock.release();
    EXPECT_EQ(finish(pid).code, 0);
    EXPECT_EQ(readZip("out.zip").at("a.txt").data, "a");
}

TEST_F(Guard, TerminationRemovesOnlyWhatTheRunCreated)
{
    write("src/old.txt", "old");
    ASSERT_EQ(run({"out.zip", "src/old.txt"}).code, 0);
    const std::string before = readFile(path("out.zip"));
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        {
            // Waiting: the lock file is another zipper's and stays.
            HeldLock lock(path("out.zip"));
            const pid_t pid = start({"out.zip", "src/*.*"});
            ASSERT_TRUE(waitUntil([&] { return errSoFar().find(kWaiting) != std::string::npos; }, 30));
            ::kill(pid, sig);
            // The shell's convention for death by signal: 143 for SIGTERM, 130 for SIGINT, 129 for
            // SIGHUP.
            EXPECT_EQ(finish(pid).code, 128 + sig);
            // `lock` is still held in this scope, so its file must be the only one left; a zipper
            // that cleaned up by name would have deleted it.
            EXPECT_EQ(ownFiles(dir_), std::vector<std::string> {".out.zip.pkzip-lock"});
        }
        // Writing: its temporary file and its lock go.
        const pid_t pid = startLarge({"-9", "out.zip", "src/*.*"});
        ::kill(pid, sig);
        EXPECT_EQ(finish(pid).code, 128 + sig);
        EXPECT_EQ(ownFiles(dir_), std::vector<std::string> {});
        // The old archive stays byte for byte the same although its replacement was already partly
        // written.
        EXPECT_EQ(readFile(path("out.zip")), before);
        fs::remove(path("src/large.txt"));
    }
}

TEST_F(Guard, ClosedOutputOrErrorDoesNotChangeTheOutcome)
{
    using S = RunSpec::Stream;
    write("src/a.txt", textData(100000, 1));
    write("src/b.txt", "b");
    struct Case {
        std::string name;
        S out, err;
    };
    for (const Case& c :
         {Case {"no reader of the output", S::BrokenPipe, S::File}, Case {"no output", S::Closed, S::File},
          Case {"no reader of the errors", S::File, S::BrokenPipe}, Case {"no errors", S::File, S::Closed},
          Case {"neither", S::Closed, S::BrokenPipe}}) {
        SCOPED_TRACE(c.name);
        fs::remove(path("out.zip"));
        // A warning and a summary: both streams are written to.
        const RunResult r = run({"out.zip", "src/*.txt", "missing/*.x"}, RunSpec {.out = c.out, .err = c.err});
        EXPECT_EQ(r.code, 2);
        const auto got = readZip("out.zip");
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got.at("a.txt").data, textData(100000, 1));
        EXPECT_EQ(got.at("b.txt").data, "b");
        unzipTest("out.zip");
        EXPECT_TRUE(ownFiles(dir_).empty());
    }
}

// A helper process appends to the file while the zipper reads it.
TEST_F(Guard, GrowingFileIsReadUpToItsListedSize)
{
    const std::string block = textData(4096, 3);
    // Files of 9 MiB are already deflated in parallel pieces, so the 12 MiB round covers reading a
    // growing file that way.
    for (const size_t initial : {size_t {1} << 20, size_t {12} << 20}) {
        SCOPED_TRACE(initial);
        fs::remove(path("out.zip"));
        // Listed first, so that the growing file is read a while after it was listed.
        write("src/a-first.txt", textData(8u << 20, 4));
        std::string start;
        while (start.size() < initial)
            start += block;
        write("src/grow.log", start);
        const pid_t appender = ::fork();
        if (appender == 0) {
            std::ofstream log(path("src/grow.log"), std::ios::binary | std::ios::app);
            // The count bounds the helper if it is never killed: about 390 MiB, with at least ten
            // seconds of sleep in all.
            for (int i = 0; i < 100000; ++i) {
                log.write(block.data(), static_cast<std::streamsize>(block.size()));
                log.flush();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            ::_exit(0);
        }
        // Growth must be under way before the zipper starts, or it might list and read the file
        // unchanged.
        EXPECT_TRUE(waitUntil([&] { return fs::file_size(path("src/grow.log")) > start.size(); }, 30))
            << "the appender never wrote";
        const RunResult r = run({"-9", "out.zip", "src/*.*"});
        ::kill(appender, SIGKILL);
        ::waitpid(appender, nullptr, 0);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("\"src/grow.log\": changed while being zipped"), std::string::npos) << r.err;
        expectMessageFormat(r.err);
        // Read only after the helper was killed and reaped, so the file no longer changes under
        // the comparison.
        const std::string now = readFile(path("src/grow.log"));
        const auto got = readZip("out.zip");
        const std::string& entry = got.at("grow.log").data;
        // The size was listed at some moment after the appending began, so only bounds are known:
        // at least `initial`, less than the final size. As the file is only appended to, the entry
        // must be a prefix of it.
        EXPECT_GE(entry.size(), initial);
        EXPECT_LT(entry.size(), now.size());
        EXPECT_TRUE(now.compare(0, entry.size(), entry) == 0) << "the entry is not what the file held";
        unzipTest("out.zip");
        pythonTest("out.zip");
    }
}

// Listed smaller, then grown past 4 GiB (sparse) before it is read: the entry holds what was
// listed, so it needs no ZIP64 records, and the run says that the file changed.
TEST_F(Guard, FileGrownPast4GiBAfterListingIsZippedAsListed)
{
    writeHoldFiles();
    for (const size_t size : {size_t {1} << 20, size_t {12} << 20}) {
        SCOPED_TRACE(size);
        fs::remove(path("out.zip"));
        const std::string listed = textData(size, 5);
        write("src/grow.bin", listed);
        bool grown = false;
        // The callback extends the file to 5 GiB, past the 4 GiB limit of the 32-bit size fields.
        // `truncate` adds a hole that reads as zeros, so hardly any disk is used, and the first
        // `size` bytes stay as listed.
        const RunResult r = runHeld({"out.zip", "src"},
                                    [&] { grown = ::truncate(path("src/grow.bin").c_str(), off_t {5} << 30) == 0; });
        if (!grown)
            GTEST_SKIP() << "no sparse file of 5 GiB can be made here";
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("\"src/grow.bin\": changed while being zipped, the entry holds what was read"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(readZip("out.zip").at("grow.bin").data == listed) << "the entry is not what was listed";
        EXPECT_TRUE(unzipTest("out.zip"));
        fs::remove(path("src/grow.bin"));
    }
}

// A real full file system: a small tmpfs in a mount namespace of its own.
TEST_F(Guard, NoInodesOrNoSpaceIsTheDiskFullCode)
{
    write("src/a.txt", "a");
    write("src/big.bin", randomData(2u << 20, 5));
    write("seed.txt", "seed");
    ASSERT_EQ(run({"seed.zip", "seed.txt"}).code, 0);
    struct Case {
        std::string name, options, fill;
    };
    // In the first case there is room in bytes, but `touch` uses up the inodes, so no new file can
    // be made. In the second the files can be made, but 2 MiB of incompressible data cannot fit
    // into 1 MiB. The old archive is copied in before the filling starts.
    for (const Case& c :
         {Case {"no inodes", "size=8m,nr_inodes=16", "i=0; while touch f$i 2>/dev/null; do i=$((i+1)); done"},
          Case {"no space", "size=1m", "true"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path("mnt"));
        fs::create_directory(path("mnt"));
        // A file left from the previous case would hide a failed mount in this one.
        fs::remove(path("pk.rc"));
        // The mount is visible only inside the namespace and goes away with it, so the script
        // copies the exit code, messages, archive and listing to the parent folder. A failed mount
        // exits before pk.rc is written.
        write("full.sh",
              "cd '" + dir_ + "' && mount -t tmpfs -o " + c.options + " none mnt || exit 99\n"
                  + "cp seed.zip mnt/out.zip && cd mnt && " + c.fill + "\n'" + PKZIP_EXE
                  + "' out.zip ../src/a.txt ../src/big.bin >../pk.out 2>../pk.err\n"
                  + "echo $? >../pk.rc; cp out.zip ../after.zip; ls -a >../pk.ls\n");
        // Whether the mount worked shows in pk.rc; the script's own status says nothing more.
        (void)!std::system(("unshare -m sh '" + path("full.sh") + "' >/dev/null 2>&1").c_str());
        if (!fs::exists(path("pk.rc")))
            GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(readFile(path("pk.rc")), "8\n") << readFile(path("pk.err"));
        // The system's text for ENOSPC, which is reported for exhausted inodes as well as for
        // exhausted space.
        EXPECT_NE(readFile(path("pk.err")).find("No space left on device"), std::string::npos)
            << readFile(path("pk.err"));
        expectMessageFormat(readFile(path("pk.err")));
        EXPECT_EQ(readFile(path("after.zip")), readFile(path("seed.zip")));
        // The listing was made with `ls -a`, since the lock file's name starts with a dot and
        // would otherwise not appear.
        EXPECT_EQ(readFile(path("pk.ls")).find(".pkzip-"), std::string::npos) << readFile(path("pk.ls"));
    }
}

}  // namespace
}  // namespace zt
