// Core tokens shared between zippers: taken in turns, freed by the kernel when a
// holder dies, and never able to stop a zipper for good.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "Harness.h"
#include "compress/Compressor.h"
#include "compress/CoreTokens.h"

namespace {

class CoreTokensTest : public zt::ZipperTest {
protected:
    std::string folder()
    {
        const std::string f = path("run/quarno");
        std::filesystem::create_directories(f);
        ::chmod(path("run").c_str(), 0700);
        ::chmod(f.c_str(), 0700);
        return f;
    }

    // Two zippers sharing one token, which the first holds; the wake-up line is drained of
    // whatever earlier releases left in it.
    struct OneToken {
        explicit OneToken(const std::string& f) : holder(f, 1), waiter(f, 1)
        {
            token = holder.tryAcquire();
            waiter.awaitTurn(std::chrono::milliseconds(0));
        }
        pkzip::CoreTokens holder, waiter;
        int token;
    };
};

TEST_F(CoreTokensTest, ZippersTakeTurnsAndADeadHolderFreesItsTokens)
{
    const std::string f = folder();
    pkzip::CoreTokens a(f, 2), b(f, 2);
    ASSERT_TRUE(a.shared());
    const int t1 = a.tryAcquire(), t2 = a.tryAcquire();
    ASSERT_GE(t1, 0);
    ASSERT_GE(t2, 0);
    EXPECT_NE(t1, t2);
    EXPECT_EQ(a.tryAcquire(), -1);
    EXPECT_EQ(b.tryAcquire(), -1);
    const auto before = b.stamps();
    a.release(t2);
    EXPECT_EQ(b.tryAcquire(), t2);
    EXPECT_NE(b.stamps(), before) << "a waiting zipper must see that the tokens change hands";
    a.release(t1);
    b.release(t2);

    // A holder killed outright: the kernel drops its locks.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        pkzip::CoreTokens c(f, 2);
        const bool both = c.tryAcquire() >= 0 && c.tryAcquire() >= 0;
        const char ok = both ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1)
            _exit(1);
        ::pause();
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(::read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');
    EXPECT_EQ(b.tryAcquire(), -1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_GE(b.tryAcquire(), 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(CoreTokensTest, AFolderOthersCanWriteToIsNotShared)
{
    const std::string f = folder();
    ::chmod(f.c_str(), 0777);
    pkzip::CoreTokens a(f, 2);
    EXPECT_FALSE(a.shared());
    std::set<int> got {a.tryAcquire(), a.tryAcquire()};
    EXPECT_EQ(got, (std::set<int> {0, 1}));
    EXPECT_EQ(a.tryAcquire(), -1);
    EXPECT_FALSE(std::filesystem::exists(f + "/core-0"));

    std::filesystem::create_directories(path("elsewhere"));
    std::filesystem::create_directory_symlink(path("elsewhere"), path("link"));
    EXPECT_FALSE(pkzip::CoreTokens(path("link"), 2).shared()) << "a planted link is never followed";
}

// A waiting zipper sleeps until a token is given back, not for its whole wait. The
// waits here are ten seconds: returning in under five is being woken.
TEST_F(CoreTokensTest, AWaiterWakesWhenATokenIsGivenBackOrItsZipperStops)
{
    using namespace std::chrono;
    OneToken pair(folder());
    auto &a = pair.holder, &b = pair.waiter;
    const int t = pair.token;
    ASSERT_GE(t, 0);
    // `seer` tells when `w` is asleep in its wait: only then does the wait show a wake-up.
    const auto waited = [](pkzip::CoreTokens& w, pkzip::CoreTokens& seer, const std::function<void()>& meanwhile) {
        const auto start = steady_clock::now();
        std::thread waiter([&] { w.awaitTurn(seconds(10)); });
        EXPECT_TRUE(zt::waitUntil([&] { return seer.othersWaiting(); }, 5)) << "the waiter never went to sleep";
        meanwhile();
        waiter.join();
        return steady_clock::now() - start;
    };
    EXPECT_LT(waited(b, a, [&] { a.release(t); }), seconds(5)) << "a token given back wakes the waiter";
    EXPECT_EQ(b.tryAcquire(), t);
    EXPECT_LT(waited(a, b, [&] { a.interrupt(); }), seconds(5)) << "a stopping zipper ends its own wait";
    b.release(t);

    // Something else in the line's place is never used: waiting is then brief polling.
    const std::string other = path("run2/quarno");
    std::filesystem::create_directories(other);
    ::chmod(path("run2").c_str(), 0700);
    ::chmod(other.c_str(), 0700);
    const std::string turns = other + "/turns", elsewhere = path("private-fifo");
    ASSERT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
    const std::pair<const char*, std::function<void()>> plantings[] = {
        {"plain file", [&] { zt::writeFile(turns, "x"); }},
        {"fifo others may write to",
         [&] {
             ASSERT_EQ(::mkfifo(turns.c_str(), 0600), 0);
             ::chmod(turns.c_str(), 0666);
         }},
        {"link to a private fifo", [&] { std::filesystem::create_symlink(elsewhere, turns); }},
    };
    for (const auto& [planted, plant] : plantings) {
        std::filesystem::remove(turns);
        plant();
        pkzip::CoreTokens c(other, 1);
        EXPECT_TRUE(c.shared()) << planted;
        const auto start = steady_clock::now();
        c.awaitTurn(seconds(10));
        EXPECT_LT(steady_clock::now() - start, seconds(5)) << planted;
    }
}

// A holder at the end of its slice pauses for a waiting zipper only when there is one:
// alone, the pause would just leave the core idle.
TEST_F(CoreTokensTest, AHolderSeesWhetherAZipperWaits)
{
    using namespace std::chrono;
    const std::string f = folder();
    OneToken pair(f);
    auto &a = pair.holder, &b = pair.waiter;
    ASSERT_GE(pair.token, 0);
    EXPECT_FALSE(a.othersWaiting());
    std::thread waiter([&] { b.awaitTurn(seconds(10)); });
    EXPECT_TRUE(zt::waitUntil([&] { return a.othersWaiting(); }, 5)) << "a zipper asleep in its wait is seen";
    a.release(pair.token);
    waiter.join();
    EXPECT_FALSE(a.othersWaiting()) << "a zipper whose wait ended is no longer seen";

    // A holder stopped in the middle of its probe keeps the mark's exclusive lock: waiters
    // still wait only as long as they were told to.
    quarno::posix::LockFile stoppedProbe(f + "/waiting");
    ASSERT_TRUE(stoppedProbe.tryLock());
    const auto start = steady_clock::now();
    b.awaitTurn(milliseconds(100));
    EXPECT_LT(steady_clock::now() - start, seconds(5));
    stoppedProbe.unlock();
    std::filesystem::create_directories(path("open"));
    ::chmod(path("open").c_str(), 0777);
    pkzip::CoreTokens unshared(path("open"), 1);
    ASSERT_FALSE(unshared.shared());
    EXPECT_TRUE(unshared.othersWaiting()) << "unknown is taken as someone waiting";
}

// Every token held by a zipper that never lets go (stopped, say): the zipper
// waits a while, then goes on with one thread, and its archive is whole.
TEST_F(CoreTokensTest, AZipperGoesOnWhenTheHoldersAreStuck)
{
    const std::string f = folder();
    pkzip::CoreTokens stuck(f, std::max(1u, std::thread::hardware_concurrency()));
    while (stuck.tryAcquire() >= 0) {}
    for (int i = 0; i < 40; ++i)
        write("in/f" + std::to_string(i) + ".txt", zt::textData(3000 + 1000 * i, i));
    write("in/big.txt", zt::textData(9u << 20, 99));
    zt::RunSpec spec;
    spec.env["XDG_RUNTIME_DIR"] = path("run");
    const auto r = run({"-r", "a.zip", "in"}, spec);
    ASSERT_EQ(r.code, 0) << r.err;
    const auto entries = readZip("a.zip");
    EXPECT_EQ(entries.size(), 41u);
    EXPECT_EQ(entries.at("big.txt").data, zt::textData(9u << 20, 99));
    EXPECT_TRUE(unzipTest("a.zip"));
}

// Once the holders are stuck and one thread works on without a token, the other
// threads still ask for one only now and then: a tight loop of asking would take
// a core of its own. Each asking reads every token's stamp; those reads are counted.
TEST_F(CoreTokensTest, ThreadsWaitingBesideATokenlessOneDoNotSpin)
{
    const std::string f = folder();
    pkzip::CoreTokens stuck(f, 2), mine(f, 2);
    while (stuck.tryAcquire() >= 0) {}
    const auto readCalls = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        uint64_t value = 0;
        while (io >> key >> value)
            if (key == "syscr:")
                return value;
        return uint64_t {0};
    };
    const pkzip::Bytes text = [] {
        const std::string t = zt::textData(2u << 20, 5);
        return pkzip::Bytes(t.begin(), t.end());
    }();
    std::vector<std::shared_ptr<pkzip::Piece>> pieces(16);
    const uint64_t before = readCalls();
    {
        pkzip::Compressor comp(6, 2, &mine);
        for (auto& p : pieces) {
            p = std::make_shared<pkzip::Piece>();
            p->in = text;
            p->length = text.size();
            comp.submit(p);
        }
        for (const auto& p : pieces)
            comp.wait(*p);
    }
    const uint64_t reads = readCalls() - before;
    for (const auto& p : pieces)
        ASSERT_TRUE(p->error.empty() && !p->out.empty()) << p->error;
    EXPECT_LT(reads, 1000u) << "the tokens were asked for " << reads / 2 << " times";
}

}  // namespace
