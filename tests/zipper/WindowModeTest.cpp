// The window is an extra: with a show state asked for, the archive, the exit code and
// every line the zipper prints are those of a plain command-line run.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "Harness.h"
#include "window/ShowState.h"
#include "window/WindowSlot.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

struct Scenario {
    std::string name;
    std::vector<std::string> args;
    int code;
    bool asNobody;  // so that a file without read permission is unreadable even for root
};

struct Mode {
    std::string name;
    Env env;
    bool window;  // a window slot is taken: the window path really ran
    bool alone = false;  // PKZIP.EXE without its window program beside it
};

// A display that takes every connection and never answers: an X socket nobody reads.
class SilentDisplay {
public:
    SilentDisplay()
    {
        ::mkdir("/tmp/.X11-unix", 01777);
        for (int n = 700 + static_cast<int>(::getpid() % 200); n < 1000 && fd_ < 0; ++n) {
            const std::string p = "/tmp/.X11-unix/X" + std::to_string(n);
            if (::access(p.c_str(), F_OK) == 0)
                continue;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a {};
            a.sun_family = AF_UNIX;
            std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::chmod(p.c_str(), 0777) == 0
                && ::listen(fd, 64) == 0) {
                fd_ = fd;
                path_ = p;
                display_ = ":" + std::to_string(n);
            } else {
                ::close(fd);
            }
        }
    }
    ~SilentDisplay()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
    }
    const std::string& display() const { return display_; }

private:
    int fd_ = -1;
    std::string path_, display_;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class WindowMode : public ZipperTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(WindowMode, SameArchiveExitCodeAndMessagesAsTheCommandLine)
{
    const Scenario& sc = GetParam();
    for (int i = 0; i < 40; ++i)
        write("src/f" + std::to_string(i) + ".txt", textData(50000 + i * 1000, i));
    write("src/secret.txt", "secret");
    ::chmod(path("src/secret.txt").c_str(), 0);
    ::chmod(dir_.c_str(), 0777);
    ::chmod(path("src").c_str(), 0777);

    const SilentDisplay silent;
    ASSERT_FALSE(silent.display().empty()) << "no free X socket name in /tmp/.X11-unix";
    const std::vector<Mode> modes = {
        {"window", {{"QUARNO_SHOW_STATE", "4"}, {"DISPLAY", ":4242"}, {"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"no display",
         {{"QUARNO_SHOW_STATE", "4"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}},
         false},
        // Qt cannot connect: the run goes on silently as on the command line.
        {"display not answering",
         {{"QUARNO_SHOW_STATE", "4"},
          {"DISPLAY", ":4242"},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"QT_QPA_PLATFORM", "xcb"}},
         false},
        // It takes the connection and never answers: the run ends all the same, without a
        // window, once the archive is done (the run's own time limit would catch a hang).
        {"display taking the connection and never answering",
         {{"QUARNO_SHOW_STATE", "4"},
          {"DISPLAY", silent.display()},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"QT_QPA_PLATFORM", "xcb"}},
         false},
        {"hidden show state",
         {{"QUARNO_SHOW_STATE", "0"}, {"DISPLAY", ":4242"}, {"QT_QPA_PLATFORM", "offscreen"}},
         false},
        {"window program missing",
         {{"QUARNO_SHOW_STATE", "4"}, {"DISPLAY", ":4242"}, {"QT_QPA_PLATFORM", "offscreen"}},
         false,
         true},
    };
    const std::string alone = logs_ + "/alone/PKZIP.EXE";
    fs::create_directory(logs_ + "/alone");
    fs::copy_file(PKZIP_EXE, alone);
    ::chmod((logs_ + "/alone").c_str(), 0755);

    RunSpec plain {.asNobody = sc.asNobody, .env = {{"QUARNO_SHOW_STATE", std::nullopt}}};
    const RunResult expected = run(sc.args, plain);
    ASSERT_EQ(expected.code, sc.code) << expected.err;
    const bool archived = fs::exists(path("out.zip"));
    const auto expectedEntries = archived ? readZip("out.zip") : std::map<std::string, Entry> {};

    for (size_t m = 0; m < modes.size(); ++m) {
        SCOPED_TRACE(modes[m].name);
        fs::remove(path("out.zip"));
        const std::string runtime = logs_ + "/runtime" + std::to_string(m);
        fs::create_directory(runtime);
        ::chmod(runtime.c_str(), 0777);
        RunSpec spec = plain;
        spec.env = modes[m].env;
        if (modes[m].alone)
            spec.program = alone;
        spec.env["XDG_RUNTIME_DIR"] = runtime;
        spec.env["PKZIP_TEST_CLOSE_WINDOW_MS"] = "50";  // a window kept open by a failure closes too
        const RunResult r = run(sc.args, spec);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.code, expected.code);
        EXPECT_EQ(r.err, expected.err);
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(fs::exists(runtime + "/quarno/pkzip-window-0"), modes[m].window);
        ASSERT_EQ(fs::exists(path("out.zip")), archived);
        if (!archived)
            continue;
        const auto got = readZip("out.zip");
        ASSERT_EQ(got.size(), expectedEntries.size());
        for (const auto& [name, e] : expectedEntries)
            EXPECT_EQ(got.at(name).data, e.data) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Zipper, WindowMode,
                         ::testing::Values(Scenario {"success", {"out.zip", "src/f*.txt"}, 0, false},
                                           Scenario {"nothing_matched", {"out.zip", "src/*.none"}, 4, false},
                                           Scenario {"unreadable_skipped", {"out.zip", "src/*.*"}, 2, true}),
                         [](const auto& p) { return p.param.name; });

TEST_F(ZipperTest, ClosingTheWindowAtOnceStillCompletesTheArchive)
{
    for (int i = 0; i < 4; ++i)
        write("src/big" + std::to_string(i) + ".txt", textData(4u << 20, i));
    const RunResult r = run({"-9", "out.zip", "src/*.*"},
                            RunSpec {.env = {{"QUARNO_SHOW_STATE", "4"},
                                             {"DISPLAY", ":4242"},
                                             {"QT_QPA_PLATFORM", "offscreen"},
                                             {"XDG_RUNTIME_DIR", logs_},
                                             {"PKZIP_TEST_CLOSE_WINDOW_MS", "0"}}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto got = readZip("out.zip");
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got.at("big" + std::to_string(i) + ".txt").data, textData(4u << 20, i)) << i;
    unzipTest("out.zip");
    // Nothing half-written is left beside it.
    EXPECT_EQ(listDir(dir_), (std::vector<std::string> {"out.zip", "src"}));
}

TEST(WindowSlot, ZippersRunningAtOnceTakeDifferentSlotsAndFreedOnesAreReused)
{
    char tmpl[] = "/tmp/pkzip-slots-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string folder = std::string(tmpl) + "/quarno";
    {
        auto first = std::make_unique<pkzip::WindowSlot>(folder);
        pkzip::WindowSlot second(folder);
        EXPECT_EQ(first->index(), 0);
        EXPECT_EQ(second.index(), 1);
        first.reset();
        pkzip::WindowSlot third(folder);
        EXPECT_EQ(third.index(), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the folder may sit in a shared /tmp
    fs::remove_all(tmpl);
}

}  // namespace
}  // namespace zt
