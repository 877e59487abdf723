#pragma once
// Runs PKZIP.EXE in a fresh folder and reads its archives back with libzip and Info-ZIP unzip.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zt {

struct RunResult {
    int code = -1;  // exit code, or 128 + signal
    std::string out, err;
    bool timedOut = false;
};

struct RunSpec {
    bool asNobody = false;  // drop root rights, so that file permissions apply
    long fileSizeLimit = 0;  // RLIMIT_FSIZE in bytes when > 0
    long openFileLimit = 0;  // RLIMIT_NOFILE, soft and hard, when > 0
    long processLimit = 0;  // RLIMIT_NPROC, soft and hard, when > 0 (binds only once not root)
    long addressSpaceLimit = 0;  // RLIMIT_AS in bytes when > 0
    int timeoutSeconds = 120;
    std::map<std::string, std::optional<std::string>> env {};  // set in the child; nullopt unsets
    std::string program {};  // another copy of PKZIP.EXE to run
    std::vector<int> ignoredSignals {};  // SIG_IGN in the child, as under nohup
    int umask = -1;  // the child's umask when >= 0
    enum class Stream { File, Closed, BrokenPipe };  // BrokenPipe: a pipe whose reader is gone
    Stream out = Stream::File, err = Stream::File;
    struct Account {
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
    };
    std::optional<Account> as {};  // run as this user, with these groups (when root)
};

struct Entry {
    std::string data;
    uint16_t method = 0;
    uint32_t externalAttr = 0;
    int64_t unixMtime = -1;  // from the extended timestamp field, -1 when absent
    std::string raw;  // compressed bytes as stored
};

std::string readFile(const std::string& path);
// Sets the access and modification times of `path` to `t`.
void setMtime(const std::string& path, time_t t);
// The `bytes`-byte little-endian number at `at` of `b`.
uint64_t littleEndian(const std::string& b, size_t at, int bytes);
void writeFile(const std::string& path, const std::string& data);
std::vector<std::string> listDir(const std::string& dir);
// The zipper's own files (and look-alikes) in `dir`, sorted.
std::vector<std::string> litter(const std::string& dir);
std::vector<std::string> sorted(std::vector<std::string> v);
// `s` as one word for the shell.
std::string shellQuote(const std::string& s);
// Standard output of `cmd` run by the shell; `status` gets its exit status.
std::string capture(const std::string& cmd, int* status = nullptr);
std::string textData(size_t bytes, unsigned seed);  // compressible
std::string randomData(size_t bytes, unsigned seed);  // incompressible

// A fresh folder per test, removed afterwards; PKZIP.EXE runs with it as working folder.
class ZipperTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
    void write(const std::string& rel, const std::string& data);
    RunResult run(const std::vector<std::string>& args, const RunSpec& spec = {});
    pid_t start(const std::vector<std::string>& args, const RunSpec& spec = {});
    RunResult finish(pid_t pid, const RunSpec& spec = {});

    // Every entry read back by libzip with its consistency checks; fails the test on any error.
    std::map<std::string, Entry> readZip(const std::string& rel);
    std::vector<std::string> names(const std::string& rel);
    // Info-ZIP unzip -t passes.
    bool unzipTest(const std::string& rel);
    // Python's zipfile reads every entry with its CRC check.
    bool pythonTest(const std::string& rel);
    // Standard error of the run started last, so far.
    std::string errSoFar() const;
    // For a file changed between its listing and its reading: writeHoldFiles() before the archive
    // is first made, then runHeld() runs the zipper with its reading held back until every file is
    // listed and `meanwhile` has run. Small files wait at the read gate; a large one, which the
    // writing thread reads itself, waits behind the hold files ("src/a-hold-*"), which fill the
    // writer's budget of bytes read but not yet written. "src/zz.fifo", listed last, tells when
    // the listing is over: it is reported as soon as it is listed.
    void writeHoldFiles();
    RunResult runHeld(const std::vector<std::string>& args, const std::function<void()>& meanwhile);
    // Python's zipfile reads every entry back (CRC checked); its names in directory order,
    // duplicates included. Fails the test on any error.
    std::vector<std::string> pythonNames(const std::string& rel);

    std::string dir_;
    std::string logs_;
    int runs_ = 0;
};

// Polls `done` every few milliseconds for up to `seconds`.
bool waitUntil(const std::function<bool()>& done, int seconds);
bool stillRunning(pid_t pid);
// Holds the lock of `archive` (a path) the way a running zipper does.
class HeldLock {
public:
    explicit HeldLock(const std::string& archive);
    ~HeldLock();  // released, and its file removed, as a zipper leaves it
    void release();

private:
    std::string path_;
    int fd_ = -1;
};

// Removes a tree of any depth (std::filesystem takes quadratic time on deep ones).
void removeTree(const std::string& path);

// Every stderr line has the zipper's one message format.
void expectMessageFormat(const std::string& err);

}  // namespace zt
