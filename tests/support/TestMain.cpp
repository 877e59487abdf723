/*
 * Provides the main function of the test binaries and the helpers their tests share. main prepares
 * the environment, builds the application and registers a listener, which wraps every test in a
 * new settings folder, a new program context and an empty message list. The helpers work on the
 * same file-level state, so messages, temporary folders and the settings path last only as long as
 * the running test.
 */
#include "TestSupport.h"

#include "common/CommonState.h"
#include "common/QuarnoApplication.h"
#include "platform/ProgramState.h"
#include "posix/QtLocale.h"
#include "posix/RuntimeFolder.h"
#include "settings/SettingsState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <memory>

namespace testsupport {
namespace {
std::vector<ShownMessage> g_messages;
std::unique_ptr<QTemporaryDir> g_config;
std::vector<std::unique_ptr<QTemporaryDir>> g_temps;

// The program's context as a test sees it: the parts of the rooms this binary holds.
struct TestContext {
    // Members are destroyed in reverse, so the rooms' parts go while the settings, platform and
    // common parts still exist.
    settings::SettingsState settings;
    platform::ProgramState program;
    stdBGenlCommon::CommonState common;
    std::unique_ptr<RoomStates> rooms = makeRoomStates();
};

// GoogleTest calls OnTestStart before it constructs the fixture and OnTestEnd after it has
// destroyed it, so fixture members can rely on this state throughout.
class FreshWorld : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // The variable points to the new folder before the context is built, so nothing built with
        // it can pick up the previous test's settings.
        g_config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", g_config->path().toLocal8Bit());
        context_ = std::make_unique<TestContext>();
        g_messages.clear();
        platform::setMessageSink([](const QString& caption, const QString& text, platform::MsgLook look) {
            g_messages.push_back({caption, text, look});
        });
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Pending deletions run first, while the context is still there for them. The folders go
        // last, after whatever might still use them.
        pumpEvents();
        context_.reset();
        g_temps.clear();
        g_config.reset();
    }

    std::unique_ptr<TestContext> context_;
};
}  // namespace

std::vector<ShownMessage>& messages() { return g_messages; }

QStringList messageTexts()
{
    QStringList out;
    for (const auto& m : g_messages)
        out << m.text;
    return out;
}

void clearMessages() { g_messages.clear(); }

// Empty outside a test, when there is no settings folder.
QString configHome() { return g_config ? g_config->path() : QString(); }

QString tempDir()
{
    // Each call makes another folder, so keep the returned path to use the same one again.
    g_temps.push_back(std::make_unique<QTemporaryDir>());
    return g_temps.back()->path();
}

bool rerunUnprivileged()
{
    // This also ends the recursion: the child runs as user 65534, gets false here and carries on
    // with the test body.
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=") + QString::fromUtf8(test->test_suite_name())
                        + QLatin1Char('.') + QString::fromUtf8(test->name())});
    child.setProcessChannelMode(QProcess::MergedChannels);
    // nobody/nogroup on Debian; the child makes its own settings and temporary folders.
    child.setChildProcessModifier([] {
        // The order matters: once setuid has given up root, the groups can no longer be changed. A
        // failure exits with 125, which the exit code check below reports.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(125);
    });
    child.start();
    const bool finished = child.waitForFinished(60000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray out = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        << "the run as nobody failed:\n"
        << out.constData();
    // The exit code alone is not enough, since GoogleTest also exits with 0 when the test was
    // skipped or the filter matched nothing.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << "the run as nobody did not pass:\n" << out.constData();
    return true;
}

void pumpEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        // processEvents alone does not deliver deferred deletes when no event loop is running, so
        // they are sent explicitly. The loop body runs at least once, so ms = 0 still makes one
        // full pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

QByteArray noiseBytes(int size, quint32 seed)
{
    QByteArray noise(size, '\0');
    // A 32-bit xorshift generator that keeps the low byte of each state. Seed 1 becomes 0x2001,
    // stays so after the right shift, then becomes 0x42021, so the first byte is 0x21. Seed 0
    // never leaves zero and gives only zero bytes.
    quint32 x = seed;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return noise;
}

}  // namespace testsupport

int main(int argc, char** argv)
{
    // Set only when the caller chose no platform, and before the application is constructed, which
    // is when Qt reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests keep the desktop's scaling out; a scaled run asks for its own ratio here, before
    // the application reads it.
    if (!qEnvironmentVariableIsEmpty("QUARNO_TEST_SCALE_FACTOR"))
        qputenv("QT_SCALE_FACTOR", qgetenv("QUARNO_TEST_SCALE_FACTOR"));
    ::testing::InitGoogleTest(&argc, argv);
    // Outside any test (a suite's set-up, the application object going away) this one is current.
    testsupport::TestContext context;
    // These two are in place while the application is constructed and are given back right after,
    // before any test runs. The context above is declared before the application and so outlives
    // it.
    quarno::posix::QtRuntimeFolder runtime;
    quarno::posix::QtUtf8Locale utf8;
    QuarnoApplication app(argc, argv);
    runtime.giveBack();
    utf8.giveBack();
    ::testing::UnitTest::GetInstance()->listeners().Append(new testsupport::FreshWorld);
    // GoogleTest owns the appended listener and deletes it.
    return RUN_ALL_TESTS();
}
