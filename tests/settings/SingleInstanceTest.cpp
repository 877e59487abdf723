/*
 * These tests start the single-instance guard twice on one settings store and check which start
 * runs, which hands over to the running one, and which finds the store held but unreachable. The
 * fixture gives each test its own runtime, TMPDIR and settings folders, and puts the environment
 * back afterwards. The first start lives on the test's thread and the second on a helper thread,
 * so the test's thread must keep its event loop turning for the first to answer. Environment
 * changes are made on the test's thread before a helper thread begins.
 */
#include "TestSupport.h"

#include "platform/SingleInstance.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

using Start = platform::SingleInstance::Start;

namespace {

// An environment variable set for one test and put back after it.
class EnvGuard {
public:
    // qgetenv returns an empty array both for an unset variable and for an empty one, so had_ is
    // kept apart to put an unset one back as unset. Only the pointer to the name is stored, so the
    // name must outlive the guard, as a literal does.
    explicit EnvGuard(const char* name) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    void set(const QString& v) const { qputenv(name_, QFile::encodeName(v)); }
    void unset() const { qunsetenv(name_); }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// A second local user, made for one test and removed after it.
class OtherUser {
public:
    OtherUser()
    {
        if (::geteuid() != 0)
            return;
        // The process id keeps parallel runs apart: process 4321 makes qrn4321. Without root the
        // name stays empty and the destructor has nothing to delete.
        name_ = QStringLiteral("qrn%1").arg(::getpid());
        const QByteArray cmd
            = "useradd --system --no-create-home --shell /usr/sbin/nologin " + name_.toLatin1() + " >/dev/null 2>&1";
        if (std::system(cmd.constData()) != 0)
            return;
        if (const passwd* pw = ::getpwnam(name_.toLatin1().constData()))
            uid_ = pw->pw_uid;
    }
    ~OtherUser()
    {
        // The result does not matter here; the negation counts as a use of it, since GCC's
        // unused-result warning is not silenced by a void cast alone.
        if (!name_.isEmpty())
            (void)!std::system(("userdel " + name_.toLatin1() + " >/dev/null 2>&1").constData());
    }
    // Must be true before uid() or owns() is called, because both read the optional without a
    // check.
    bool made() const { return uid_.has_value(); }
    uid_t uid() const { return *uid_; }
    bool owns(const QString& path) const { return ::chown(QFile::encodeName(path).constData(), *uid_, *uid_) == 0; }

private:
    QString name_;
    std::optional<uid_t> uid_;
};

QString privateDir(const QString& path, mode_t mode = 0700)
{
    // The explicit chmod makes the mode exact whatever the umask: under 022 a plain mkdir with
    // 0777 would give 0755.
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
    return path;
}

bool runUserIsPrivate()
{
    // lstat looks at the entry itself, so a symbolic link fails S_ISDIR even when it leads to a
    // private folder.
    struct stat st {};
    const QByteArray p = QByteArray("/run/user/") + QByteArray::number(::geteuid());
    return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 0777) == 0700;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::tempDir();
        runtime.set(privateDir(root + "/runtime"));
        tmpdir.set(privateDir(root + "/tmp", 0777));
        home = root + "/a";
        QDir().mkpath(home + "/Quarno");
    }

    // The store as the program names it when XDG_CONFIG_HOME is configHome.
    static QString storeSeenFrom(const QString& configHome)
    {
        // The identity is worked out while the variable is changed, and the running test's own
        // folder is restored at once. The caller gets a plain string that can be handed to another
        // thread.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
        const QString store = settings::settingsStoreIdentity("Quarno");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(testsupport::configHome()));
        return store;
    }

    // A start by another program: it asks this thread's running one over the socket, which
    // answers from this thread's event loop meanwhile.
    static Start startElsewhere(const QString& store)
    {
        // The helper writes result before it sets done, and join() makes the write visible here. A
        // timeout is an EXPECT, so join() is still reached; destroying a joinable std::thread
        // would end the whole test program. The second instance is gone by the time this returns.
        std::atomic<bool> done {false};
        Start result {};
        std::thread other([&] {
            platform::SingleInstance second(store);
            result = second.start();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
        other.join();
        return result;
    }

    static QStringList entries(const QString& dir)
    {
        // QDir::System is needed to list sockets, and Hidden for names with a leading dot; without
        // them a leftover could go unseen.
        return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The guards save the old values when the fixture is constructed, before SetUp changes them,
    // and restore them after the test body's own objects are gone.
    EnvGuard runtime {"XDG_RUNTIME_DIR"};
    EnvGuard tmpdir {"TMPDIR"};
    QString root;
    QString home;
};

TEST_F(SingleInstanceTest, OneRunPerStoreWhicheverPathReachesIt)
{
    const QString other = root + "/b";
    QDir().mkpath(other + "/Quarno");
    // SetUp makes only the folder a/Quarno, not the file in it, so this link points at a target
    // that has not been created. It must lead to the same store all the same.
    QFile::link(home + "/Quarno/Quarno.ini", other + "/Quarno/Quarno.ini");
    QFile::link(home, root + "/link-to-a");
    QDir().mkpath(root + "/c");
    const struct {
        const char* how;
        QString configHome;
    } ways[] = {
        {"the same path", home},
        {"a link to the settings folder", root + "/link-to-a"},
        {"a link to the settings file", other},
        {"a path through ..", root + "/c/../a"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        int asked = 0;
        {
            // The first start always comes from the plain path and the second from the path under
            // test. The inner block ends the first one, so that the start after it meets a free
            // store.
            platform::SingleInstance first(storeSeenFrom(home));
            QObject::connect(&first, &platform::SingleInstance::activationRequested, [&] { ++asked; });
            ASSERT_EQ(first.start(), Start::Run);
            EXPECT_TRUE(first.problems().isEmpty()) << first.problems().join("; ").toStdString();
            EXPECT_EQ(startElsewhere(storeSeenFrom(way.configHome)), Start::HandedOver);
            EXPECT_EQ(asked, 1);
        }
        // Once the first has ended, a start through the other path runs.
        platform::SingleInstance next(storeSeenFrom(way.configHome));
        EXPECT_EQ(next.start(), Start::Run);
    }
}

TEST_F(SingleInstanceTest, OneRunPerStoreThroughABindMount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    // The mounts stay in this process's own namespace.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of its own can be made here: " << std::strerror(errno);
    const QString bound = root + "/bound";
    QDir().mkpath(bound);
    if (::mount(QFile::encodeName(home).constData(), QFile::encodeName(bound).constData(), nullptr, MS_BIND, nullptr)
        != 0)
        GTEST_SKIP() << "mount --bind is refused here: " << std::strerror(errno);
    {
        // The block ends the first instance before the mount is detached. The helper thread is
        // created after unshare, so it inherits the private namespace and sees the bind mount as
        // well.
        const QString viaMount = storeSeenFrom(bound);
        ASSERT_NE(viaMount, storeSeenFrom(home));  // another path, no link to resolve
        platform::SingleInstance first(storeSeenFrom(home));
        ASSERT_EQ(first.start(), Start::Run);
        EXPECT_EQ(startElsewhere(viaMount), Start::HandedOver);
        // The socket is found through the mount too: the runtime folder holds one.
        EXPECT_EQ(entries(qEnvironmentVariable("XDG_RUNTIME_DIR")).size(), 1);
    }
    ::umount2(QFile::encodeName(bound).constData(), MNT_DETACH);
}

TEST_F(SingleInstanceTest, LeavesNoLockFileAndNoSocketBehind)
{
    const QString store = storeSeenFrom(home);
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // What a killed run leaves: its lock file, with no lock on it.
    QFile stale(store + ".run.lock");
    // The file is only created and closed, never locked, so its mere presence must not keep the
    // next start from running.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    {
        platform::SingleInstance first(store);
        ASSERT_EQ(first.start(), Start::Run);
        EXPECT_EQ(first.lockPath(), store + ".run.lock");
        EXPECT_TRUE(first.socketPath().startsWith(runtimeDir + "/"));
        EXPECT_EQ(startElsewhere(store), Start::HandedOver);
        // Checked while the first still runs: the second start has neither removed its socket nor
        // left another entry beside it.
        EXPECT_EQ(entries(runtimeDir), QStringList {QFileInfo(first.socketPath()).fileName()});
    }
    EXPECT_EQ(entries(runtimeDir), QStringList {});
    EXPECT_EQ(entries(home + "/Quarno"), QStringList {});
}

TEST_F(SingleInstanceTest, AHeldStoreThatCannotBeAskedIsReportedNotOpenedTwice)
{
    const QString store = storeSeenFrom(home);
    platform::SingleInstance first(store);
    ASSERT_EQ(first.start(), Start::Run);
    // The other start looks in another runtime folder: it cannot reach the running one.
    runtime.set(privateDir(root + "/runtime2"));
    // The lock is found through the store but the socket through the runtime folder. Changing only
    // the latter leaves the lock visible and the socket out of reach, which must not end in
    // Start::Run.
    EXPECT_EQ(startElsewhere(store), Start::HeldElsewhere);
}

TEST_F(SingleInstanceTest, ARuntimeFolderThatIsNotPrivateIsNeverUsed)
{
    if (runUserIsPrivate())
        GTEST_SKIP() << "/run/user/<uid> is private here and would be used first";
    OtherUser stranger;
    const QString fallback = qEnvironmentVariable("TMPDIR") + QStringLiteral("/quarno-%1").arg(::geteuid());
    // The link's target is itself a proper 0700 folder of this user, so if the link case is
    // refused, it is for being a link.
    const QString ours = privateDir(root + "/private");
    QFile::link(ours, root + "/link");
    struct Case {
        const char* what;
        QString dir;
    };
    std::vector<Case> cases = {
        {"ours, mode 0500", privateDir(root + "/r0500", 0500)},
        {"ours, mode 0755", privateDir(root + "/r0755", 0755)},
        {"ours, mode 0710", privateDir(root + "/r0710", 0710)},
        {"a link to a private folder", root + "/link"},
        {"a relative path", "runtime"},
    };
    // Root can enter any folder whatever its mode, so here only a check of the owner can tell this
    // folder apart.
    if (stranger.made()) {
        const QString foreign = privateDir(root + "/foreign");
        ASSERT_TRUE(stranger.owns(foreign));
        cases.push_back({"another user's", foreign});
    }
    const QString store = storeSeenFrom(home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runtime.set(c.dir);
        // No start() is needed: the socket path and the problems are already settled after
        // construction. Each case must give exactly one problem, also when the fallback folder is
        // already there from an earlier pass.
        platform::SingleInstance guard(store);
        EXPECT_EQ(QFileInfo(guard.socketPath()).absolutePath(), fallback);
        ASSERT_EQ(guard.problems().size(), 1);
        EXPECT_TRUE(guard.problems().front().contains("XDG_RUNTIME_DIR")) << guard.problems().front().toStdString();
    }
    struct stat st {};
    // The test never creates the fallback itself, so this looks at the folder and mode that the
    // guards left behind.
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Skipping at the end keeps the checks already made: a failure above still counts as a
    // failure, and otherwise the test shows as skipped rather than fully passed.
    if (!stranger.made())
        GTEST_SKIP() << "no second user could be made (useradd as root), so another user's folders are not tried";
}

TEST_F(SingleInstanceTest, AnotherUsersTmpFolderIsNotUsedAndTheLockStillHolds)
{
    if (runUserIsPrivate())
        GTEST_SKIP() << "/run/user/<uid> is private here and would be used first";
    OtherUser stranger;
    if (!stranger.made())
        GTEST_SKIP() << "no second user could be made (needs root and useradd)";
    // With this variable gone and no private /run/user folder, the one under TMPDIR is the
    // remaining choice, and it now belongs to the other user.
    runtime.unset();
    const QString taken = privateDir(qEnvironmentVariable("TMPDIR") + QStringLiteral("/quarno-%1").arg(::geteuid()));
    ASSERT_TRUE(stranger.owns(taken));
    const QString store = storeSeenFrom(home);
    platform::SingleInstance first(store);
    EXPECT_TRUE(first.socketPath().isEmpty());
    ASSERT_EQ(first.problems().size(), 1);
    EXPECT_TRUE(first.problems().front().contains(taken));
    // Having no socket does not stop the first start, and the lock alone still keeps the second
    // from running.
    ASSERT_EQ(first.start(), Start::Run);
    EXPECT_EQ(startElsewhere(store), Start::HeldElsewhere);
    EXPECT_EQ(entries(taken), QStringList {});
}

}  // namespace

// A start hands its paths to the running one whole, line breaks and long names included.
TEST_F(SingleInstanceTest, PathsHandedOverArriveWhole)
{
    const QString store = storeSeenFrom(home);
    platform::SingleInstance first(store);
    ASSERT_EQ(first.start(), Start::Run);
    int raised = 0;
    QStringList paths, refused;
    QObject::connect(&first, &platform::SingleInstance::activationRequested, [&] { ++raised; });
    QObject::connect(&first, &platform::SingleInstance::openRequested, [&](const QStringList& p, const QStringList& r) {
        paths = p;
        refused = r;
    });
    // The line break rules out a transfer that splits at newlines, and the last path has 6 + 5000
    // = 5006 characters. The comparison below covers the order of the list too.
    const QStringList sent {"/data/with blank", "/data/ünïcödé", "/data/line\nbreak", "/data/" + QString(5000, 'x')};
    std::atomic<bool> done {false};
    Start result {};
    // Written out instead of using startElsewhere, because setHandOver has to be called between
    // construction and start().
    std::thread other([&] {
        platform::SingleInstance second(store);
        second.setHandOver(sent, {"caf?: its name is not UTF-8"});
        result = second.start();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
    other.join();
    EXPECT_EQ(result, Start::HandedOver);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(paths, sent);
    EXPECT_EQ(refused, QStringList {"caf?: its name is not UTF-8"});
}
