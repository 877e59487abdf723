/*
 * Runs the zipper as a child process under chosen limits, signals, user and streams, then reads
 * its output and archives back for the tests. Each start takes the next number from runs_, which
 * names that run's out and err files in logs_; finish reaps the child, and run and runHeld join
 * the two and load those files. The zipped data sits in dir_, a subfolder of logs_, so captured
 * output, cache and gate stay out of it. Archives are read by libzip, unzip and Python's zipfile,
 * and problems are reported as test failures.
 */
#include "Harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace zt {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no failure, so errSoFar may ask before
// the child has made its file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void setMtime(const std::string& path, time_t t)
{
    utimbuf u {t, t};
    ASSERT_EQ(::utime(path.c_str(), &u), 0) << path;
}

uint64_t littleEndian(const std::string& b, size_t at, int bytes)
{
    uint64_t v = 0;
    // Goes from the highest byte down: bytes 34 12 (hex) give 0x12, then 0x1234. The caller keeps
    // at + bytes within b, since the index is not checked.
    for (int i = bytes; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

void writeFile(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::vector<std::string> listDir(const std::string& dir)
{
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> litter(const std::string& dir)
{
    std::vector<std::string> v;
    // Matches anywhere in the name, so the lock file of a HeldLock (".a.zip.pkzip-lock") counts
    // too.
    for (const auto& n : listDir(dir))
        if (n.find(".pkzip-") != std::string::npos)
            v.push_back(n);
    return v;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    // Nothing is special to the shell inside single quotes but the quote itself, which closes the
    // word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string capture(const std::string& cmd, int* status)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // A shell ended by a signal gives -1. If popen failed above, status is left as the caller set
    // it.
    const int st = ::pclose(p);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

std::string textData(size_t bytes, unsigned seed)
{
    static const char* words[] = {"archive ", "zipper ", "the ",  "of ",   "deflate ", "file ", "folder ", "entry ",
                                  "night ",   "batch ",  "row\n", "data ", "and ",     "to ",   "quick ",  "brown "};
    std::mt19937 rng(seed);
    std::string s;
    // The longest word has 8 bytes, so the loop overshoots by at most 7 and the string never
    // reallocates; the resize below cuts the last word.
    s.reserve(bytes + 16);
    while (s.size() < bytes)
        s += words[rng() % 16];
    s.resize(bytes);
    return s;
}

std::string randomData(size_t bytes, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; i += 8) {
        const uint64_t v = rng();
        // The last piece may be short: for 20 bytes, the round at i = 16 copies only 4.
        std::memcpy(&s[i], &v, std::min<size_t>(8, bytes - i));
    }
    return s;
}

void ZipperTest::SetUp()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pkzip-test-XXXXXX";
    // mkdtemp fills in the X's in place, so tmpl holds the real folder name from here on.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    logs_ = tmpl;
    dir_ = tmpl + "/work";
    // mkdtemp gives its folder mode 0700; the chmod below lets a child running as another user
    // reach dir_.
    fs::create_directory(dir_);
    ::chmod(logs_.c_str(), 0755);
}

void ZipperTest::TearDown()
{
    std::error_code ec;
    // Unreadable folders left by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(logs_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec))
            ::chmod(it->path().c_str(), 0755);
    fs::remove_all(logs_, ec);
    // Trees deeper than a path may be long are left to rm, which walks them by descriptor.
    if (fs::exists(logs_, ec) && std::system(("rm -rf '" + logs_ + "'").c_str()) != 0)
        ADD_FAILURE() << "could not remove " << logs_;
}

void ZipperTest::write(const std::string& rel, const std::string& data) { writeFile(path(rel), data); }

// Returns as soon as the child is forked; the caller collects it with finish. A child that fails
// in its own set-up exits with 124 (pipe), 125 (change of user), 126 (working folder) or 127
// (exec), which then shows up as the run's code.
pid_t ZipperTest::start(const std::vector<std::string>& args, const RunSpec& spec)
{
    const int n = runs_++;
    const std::string out = logs_ + "/out" + std::to_string(n), err = logs_ + "/err" + std::to_string(n);
    std::vector<std::string> argv {spec.program.empty() ? std::string(PKZIP_EXE) : spec.program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    // From here to exec the child leaves only through _exit, so it neither flushes the test
    // runner's buffers a second time nor runs its exit handlers.
    if (pid == 0) {
        // These pointers refer into argv, which must not change before execv; the list ends with a
        // null pointer, as execv requires.
        std::vector<char*> av;
        for (auto& a : argv)
            av.push_back(a.data());
        av.push_back(nullptr);
        const auto setUp = [](RunSpec::Stream how, const std::string& file, int fd) {
            if (how == RunSpec::Stream::Closed) {
                ::close(fd);
            } else if (how == RunSpec::Stream::BrokenPipe) {
                // With the read end closed, a write raises SIGPIPE, or fails with EPIPE when the
                // test ignores that signal.
                int p[2];
                if (::pipe(p) != 0)
                    ::_exit(124);
                ::close(p[0]);
                ::dup2(p[1], fd);
                ::close(p[1]);
            } else {
                const int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                ::dup2(f, fd);
                ::close(f);
            }
        };
        // The streams are opened before the umask, limits and user change, so none of these
        // affects creating the capture files.
        setUp(spec.out, out, 1);
        setUp(spec.err, err, 2);
        // An ignored signal stays ignored across exec, unlike a handler.
        for (int sig : spec.ignoredSignals)
            ::signal(sig, SIG_IGN);
        if (spec.umask >= 0)
            ::umask(static_cast<mode_t>(spec.umask));
        if (::chdir(dir_.c_str()) != 0)
            ::_exit(126);
        // What the zipper remembers between runs stays with the test.
        ::setenv("XDG_CACHE_HOME", (logs_ + "/cache").c_str(), 1);
        // Applied after XDG_CACHE_HOME is set, so a test can replace or unset that as well.
        for (const auto& [name, value] : spec.env) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // Descriptors the test runner inherited would count against the limits below.
        ::close_range(3, ~0U, 0);
        // The limits are set before the change of user, because without root rights a hard limit
        // can only be lowered.
        if (spec.openFileLimit > 0) {
            rlimit r {static_cast<rlim_t>(spec.openFileLimit), static_cast<rlim_t>(spec.openFileLimit)};
            ::setrlimit(RLIMIT_NOFILE, &r);
        }
        // The system counts all processes and threads of the real user against this, not just
        // those of this run.
        if (spec.processLimit > 0) {
            rlimit r {static_cast<rlim_t>(spec.processLimit), static_cast<rlim_t>(spec.processLimit)};
            ::setrlimit(RLIMIT_NPROC, &r);
        }
        if (spec.addressSpaceLimit > 0) {
            rlimit r {static_cast<rlim_t>(spec.addressSpaceLimit), static_cast<rlim_t>(spec.addressSpaceLimit)};
            ::setrlimit(RLIMIT_AS, &r);
        }
        // A write past the limit raises SIGXFSZ, or fails with EFBIG if that signal is ignored.
        // The captured output files fall under it too.
        if (spec.fileSizeLimit > 0) {
            rlimit r {static_cast<rlim_t>(spec.fileSizeLimit), static_cast<rlim_t>(spec.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        // Groups first, then gid, then uid: once the uid has changed, the right to change the
        // others is gone. Without root this is skipped and the child keeps the current user.
        if (spec.as && ::geteuid() == 0) {
            if (::setgroups(spec.as->groups.size(), spec.as->groups.data()) != 0 || ::setgid(spec.as->gid) != 0
                || ::setuid(spec.as->uid) != 0)
                ::_exit(125);
        }
        if (spec.asNobody && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(125);
        }
        ::execv(av[0], av.data());
        ::_exit(127);
    }
    return pid;
}

// Only timeoutSeconds is used from spec. The out and err of the result stay empty here; run and
// runHeld fill them.
RunResult ZipperTest::finish(pid_t pid, const RunSpec& spec)
{
    RunResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(spec.timeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught, so the blocking wait that follows reaps the child, and its
            // code becomes 128 + 9 = 137 unless it had just ended by itself.
            r.timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

RunResult ZipperTest::run(const std::vector<std::string>& args, const RunSpec& spec)
{
    // Taken before start raises runs_, so that n is the number start uses for the file names.
    const int n = runs_;
    RunResult r = finish(start(args, spec), spec);
    r.out = readFile(logs_ + "/out" + std::to_string(n));
    r.err = readFile(logs_ + "/err" + std::to_string(n));
    return r;
}

std::map<std::string, Entry> ZipperTest::readZip(const std::string& rel)
{
    std::map<std::string, Entry> m;
    int err = 0;
    zip_t* z = zip_open(path(rel).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z) {
        ADD_FAILURE() << "libzip cannot open " << rel << ": error " << err;
        return m;
    }
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto idx = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, idx, 0, &st) != 0) {
            ADD_FAILURE() << "stat " << i << ": " << zip_strerror(z);
            continue;
        }
        Entry e;
        e.method = static_cast<uint16_t>(st.comp_method);
        zip_uint8_t opsys;
        zip_file_get_external_attributes(z, idx, 0, &opsys, &e.externalAttr);
        zip_uint16_t len = 0;
        const zip_uint8_t* ut = zip_file_extra_field_get_by_id(z, idx, 0x5455, 0, &len, ZIP_FL_CENTRAL);
        // The field holds a flag byte and then four little-endian time bytes, hence at least 5;
        // bit 0 of the flags says that the modification time is present.
        if (ut && len >= 5 && (ut[0] & 1)) {
            // The top byte is shifted as unsigned to keep it out of an int's sign bit. The cast
            // then makes times before 1970 negative: FE FF FF FF gives -2.
            e.unixMtime
                = static_cast<int32_t>(ut[1] | (ut[2] << 8) | (ut[3] << 16) | (static_cast<uint32_t>(ut[4]) << 24));
        }
        // Each entry is read twice: flag 0 decompresses into data, ZIP_FL_COMPRESSED copies the
        // stored bytes into raw.
        for (const zip_flags_t fl : {zip_flags_t {0}, zip_flags_t {ZIP_FL_COMPRESSED}}) {
            zip_file_t* f = zip_fopen_index(z, idx, fl);
            if (!f) {
                ADD_FAILURE() << "open " << st.name << ": " << zip_strerror(z);
                continue;
            }
            std::string& data = fl ? e.raw : e.data;
            char buf[65536];
            zip_int64_t got;
            while ((got = zip_fread(f, buf, sizeof buf)) > 0)
                data.append(buf, static_cast<size_t>(got));
            // The loop ends on 0 at the end of the entry and on a negative value for an error, so
            // got tells them apart.
            if (got < 0)
                ADD_FAILURE() << "read " << st.name << ": " << zip_file_strerror(f);
            zip_fclose(f);
        }
        // Entries with the same name share one slot and the last one wins; pythonNames keeps
        // duplicates.
        m[st.name] = std::move(e);
    }
    zip_discard(z);
    return m;
}

std::vector<std::string> ZipperTest::names(const std::string& rel)
{
    std::vector<std::string> v;
    for (const auto& [name, e] : readZip(rel))
        v.push_back(name);
    return v;
}

bool ZipperTest::unzipTest(const std::string& rel)
{
    const std::string cmd = "unzip -tqq '" + path(rel) + "' >'" + logs_ + "/unzip.log' 2>&1";
    const int rc = std::system(cmd.c_str());
    if (rc != 0)
        ADD_FAILURE() << "unzip -t " << rel << ":\n" << readFile(logs_ + "/unzip.log");
    return rc == 0;
}

bool ZipperTest::pythonTest(const std::string& rel)
{
    // testzip returns the first bad name or None, so a bad entry exits with 1. An archive that
    // cannot be opened raises an exception, which also gives a non-zero status and leaves its
    // traceback in the log.
    const std::string cmd = "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                            "sys.exit(z.testzip() is not None)' '"
        + path(rel) + "' >'" + logs_ + "/python.log' 2>&1";
    const int rc = std::system(cmd.c_str());
    if (rc != 0)
        ADD_FAILURE() << "python3 zipfile " << rel << ":\n" << readFile(logs_ + "/python.log");
    return rc == 0;
}

// start has already raised runs_, hence the - 1; at least one run must have been started. The
// child may still be writing, so the last line can be incomplete.
std::string ZipperTest::errSoFar() const { return readFile(logs_ + "/err" + std::to_string(runs_ - 1)); }

void ZipperTest::writeHoldFiles()
{
    for (int i = 0; i < 8; ++i) {
        const std::string rel = "src/a-hold-" + std::to_string(i) + ".bin";
        // Creates src and an empty file, which truncate then extends to 3,145,728 zero bytes
        // without writing them.
        write(rel, "");
        ASSERT_EQ(::truncate(path(rel).c_str(), 3 << 20), 0) << rel;  // 24 MiB in all, small files each
    }
}

// The src folder must exist already, since mkfifo makes no parents. The order matters: FIFO,
// start, wait for gate and message, meanwhile, gate removed, finish.
RunResult ZipperTest::runHeld(const std::vector<std::string>& args, const std::function<void()>& meanwhile)
{
    const std::string gate = logs_ + "/gate", fifo = path("src/zz.fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const RunSpec spec {.env = {{"PKZIP_TEST_READ_GATE", gate}}};
    const int n = runs_;
    const pid_t pid = start(args, spec);
    const bool listed = waitUntil(
        [&] { return fs::exists(gate) && errSoFar().find("\"src/zz.fifo\": a FIFO, skipped") != std::string::npos; },
        60);
    EXPECT_TRUE(listed) << "the zipper never came to read with every file listed: " << errSoFar();
    if (listed)
        meanwhile();
    // Removed even when the wait failed, so that the child is not left held at the gate while
    // finish waits for it.
    fs::remove(gate);
    RunResult r = finish(pid, spec);
    fs::remove(fifo);
    r.out = readFile(logs_ + "/out" + std::to_string(n));
    r.err = readFile(logs_ + "/err" + std::to_string(n));
    return r;
}

bool waitUntil(const std::function<bool()>& done, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock, so it is tried at least once even with 0 seconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool stillRunning(pid_t pid)
{
    int status = 0;
    // Zero means not ended yet. Once the child has ended, this call reaps it and drops its status,
    // so finish can no longer collect it.
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

HeldLock::HeldLock(const std::string& archive)
{
    const fs::path p(archive);
    // For dir/a.zip this gives dir/.a.zip.pkzip-lock.
    path_ = (p.parent_path() / ("." + p.filename().string() + ".pkzip-lock")).string();
    // A flock lasts until every copy of the descriptor is closed, so O_CLOEXEC keeps programs
    // started meanwhile from prolonging it.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd_, 0) << path_;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
}

HeldLock::~HeldLock() { release(); }

// The name is removed while the lock is still held, and closing then drops the lock. A second
// call, such as the destructor's, does nothing because fd_ is -1.
void HeldLock::release()
{
    if (fd_ < 0)
        return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

std::vector<std::string> ZipperTest::pythonNames(const std::string& rel)
{
    const std::string log = logs_ + "/python.log";
    // Plain \n breaks the script into lines, while \\n reaches Python as an escape inside its
    // string. sys.exit with a text prints it to stderr and exits with 1, so the log holds either
    // the names or the reason.
    const std::string cmd = "python3 -c 'import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "bad = z.testzip()\n"
                            "if bad: sys.exit(\"bad entry \" + bad)\n"
                            "print(\"\\n\".join(i.filename for i in z.infolist()))' '"
        + path(rel) + "' >'" + log + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    const std::string out = readFile(log);
    std::vector<std::string> v;
    if (rc != 0) {
        ADD_FAILURE() << "python3 zipfile " << rel << ":\n" << out;
        return v;
    }
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            v.push_back(l);
    return v;
}

void expectMessageFormat(const std::string& err)
{
    // By hand: std::regex recurses per character and overflows on the longest paths. A path that
    // needs escaping stands in $'...' instead of the double quotes, and no line holds a control.
    std::istringstream in(err);
    std::string l;
    while (std::getline(in, l)) {
        bool fits = false;
        for (const std::string quote : {"\"", "'"}) {
            const std::string head = quote == "'" ? "PKZIP.EXE: $'" : "PKZIP.EXE: \"";
            // The last match is taken, so a path may itself contain a quote, colon and space. In
            // PKZIP.EXE: "a": b the head is 12 long and close is 13; close + 3 = 16 is below the
            // size of 17, so a message follows.
            const size_t close = l.rfind(quote + ": ");
            fits = fits
                || (l.compare(0, head.size(), head) == 0 && close != std::string::npos && close >= head.size()
                    && close + 3 < l.size());
        }
        EXPECT_TRUE(fits) << l.substr(0, 300);
        EXPECT_TRUE(
            std::none_of(l.begin(), l.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            << "a control in: " << l.substr(0, 300);
    }
}

void removeTree(const std::string& path)
{
    // Down by descriptor, up through "..": linear in the depth, which rm -rf is not.
    std::vector<std::string> names;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    while (fd >= 0) {
        // closedir closes the descriptor given to fdopendir, so a copy is handed over and fd stays
        // usable for unlinkat and openat.
        const int copy = ::dup(fd);
        DIR* d = ::fdopendir(copy);
        std::string sub;
        while (dirent* e = d ? ::readdir(d) : nullptr) {
            const std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            // Linux answers EISDIR for a folder. Only the last one seen is kept; its siblings are
            // found when this folder is opened and read again on the way up.
            if (::unlinkat(fd, n.c_str(), 0) != 0 && errno == EISDIR)
                sub = n;
        }
        if (d)
            ::closedir(d);
        if (!sub.empty()) {
            const int down = ::openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (down >= 0) {
                names.push_back(sub);
                ::close(fd);
                fd = down;
                continue;
            }
        }
        // An empty list means fd is the top folder, which remove_all below deletes.
        if (names.empty()) {
            ::close(fd);
            break;
        }
        // The parent is opened before this folder's descriptor is closed; the emptied folder is
        // then removed from it by the name noted on the way down.
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        if (up >= 0)
            ::unlinkat(up, names.back().c_str(), AT_REMOVEDIR);
        names.pop_back();
        fd = up;
    }
    std::error_code ec;
    fs::remove_all(path, ec);
}

}  // namespace zt
