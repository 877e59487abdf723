// The lock file: who holds it, and how a long wait is told.
#include <gtest/gtest.h>

#include "posix/LockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "TempFolder.h"

namespace {

using quarno::posix::LockFile;
using Clock = std::chrono::steady_clock;

class LockFileTest : public ::testing::Test {
protected:
    TempFolder tmp_ {"lock-test"};
    const std::string dir_ = tmp_.path();
    const std::string path_ = dir_ + "/a.lock";
};

// flock belongs to an open file, so two LockFiles of one path stand for two holders.
TEST_F(LockFileTest, OneHolderAtATimeAndTheFileIsPrivate)
{
    LockFile first(path_), second(path_);
    ASSERT_TRUE(first.valid() && second.valid());
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock());
    EXPECT_EQ(errno, EWOULDBLOCK);
    first = LockFile();
    EXPECT_TRUE(second.tryLock()) << "closing the file gave the lock up";
}

TEST_F(LockFileTest, ALinkIsNeverFollowed)
{
    ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), path_.c_str()), 0);
    const LockFile lock(path_);
    EXPECT_FALSE(lock.valid());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
}

TEST_F(LockFileTest, ALongWaitIsToldOnceThenWaitedOut)
{
    LockFile free(path_);
    int told = 0;
    ASSERT_TRUE(free.lock(Clock::now() - std::chrono::seconds(1), [&] { ++told; }));
    EXPECT_EQ(told, 0) << "a free lock is taken without a word";

    LockFile waiter(path_);
    std::atomic<bool> released {false};
    std::thread holder;
    const auto start = Clock::now();
    const bool locked = waiter.lock(start + std::chrono::milliseconds(100), [&] {
        ++told;
        // Held past the moment to tell: the holder lets go only once told, so the waiter must wait.
        holder = std::thread([&] {
            released = true;
            free = LockFile();
        });
    });
    holder.join();
    EXPECT_TRUE(locked);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(released);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100)) << "told no earlier than asked";
    LockFile third(path_);
    EXPECT_FALSE(third.tryLock()) << "the waiter holds the lock it waited for";
    EXPECT_EQ(errno, EWOULDBLOCK);
}

}  // namespace

// The kernel's table tells whether anyone holds a lock on a file that cannot be opened to ask:
// an OFD lock and a flock both count, and a file no one holds is free.
TEST_F(LockFileTest, TheLockTableTellsAHeldFileFromAFreeOne)
{
    LockFile lock(path_);
    ASSERT_TRUE(lock.valid());
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    const auto state = [&] { return quarno::posix::lockStateOf(st, dir_); };
    if (state() == quarno::posix::LockState::Unknown)
        GTEST_SKIP() << "/proc/locks cannot be read here, or names files of " << dir_ << " otherwise than stat()";
    EXPECT_EQ(state(), quarno::posix::LockState::Free);
    ASSERT_TRUE(lock.tryLock());
    EXPECT_EQ(state(), quarno::posix::LockState::Held) << "a flock";
    lock.unlock();
    EXPECT_EQ(state(), quarno::posix::LockState::Free);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 1;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(lock.fd(), F_OFD_SETLK, &fl), 0);
    EXPECT_EQ(state(), quarno::posix::LockState::Held) << "an OFD lock on one byte";
    EXPECT_EQ(std::filesystem::directory_iterator(dir_)->path().filename(), "a.lock") << "no probe file left";
}
