/*
 * Checks that SessionSignals takes over signals only while it lives. The test gives SIGHUP,
 * SIGTERM and SIGINT three different dispositions, creates the object, raises two of them, and
 * compares the dispositions again once it is destroyed.
 */
#include "TestSupport.h"

#include "platform/SessionSignals.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {
void callersHandler(int) {}

struct sigaction current(int sig)
{
    // A null new action makes sigaction() only read the present one.
    struct sigaction sa {};
    ::sigaction(sig, nullptr, &sa);
    return sa;
}
}  // namespace

TEST(SessionSignals, KeepsAnIgnoredSignalIgnoredAndPutsBackWhatWasThere)
{
    const int sigs[] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction original[3];
    for (int i = 0; i < 3; ++i)
        original[i] = current(sigs[i]);

    struct sigaction ignore {};
    struct sigaction callers {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, nullptr);  // as nohup leaves it
    callers.sa_handler = callersHandler;
    // Flags and mask are set as well as the handler, to show that the whole action comes back.
    callers.sa_flags = SA_RESTART | SA_NODEFER;
    sigemptyset(&callers.sa_mask);
    sigaddset(&callers.sa_mask, SIGUSR1);
    ::sigaction(SIGTERM, &callers, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &dfl, nullptr);

    // Declared outside the block because the connected lambda writes to it by reference.
    std::vector<int> ending;
    {
        platform::SessionSignals session;
        QObject::connect(&session, &platform::SessionSignals::sessionEnding, [&](int sig) { ending.push_back(sig); });
        EXPECT_EQ(current(SIGHUP).sa_handler, SIG_IGN);
        EXPECT_NE(current(SIGTERM).sa_handler, callersHandler);
        EXPECT_NE(current(SIGINT).sa_handler, SIG_DFL);
        ::raise(SIGHUP);  // ignored: nothing happens, the test goes on
        ::raise(SIGINT);
        // The announcement may need the event loop, which qWaitFor keeps running for up to 5
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ending.empty(); }, 5000));
        EXPECT_EQ(ending, std::vector<int> {SIGINT});
    }
    const struct sigaction term = current(SIGTERM);
    EXPECT_EQ(term.sa_handler, callersHandler);
    // Only these flags are compared, as the system may add its own.
    EXPECT_EQ(term.sa_flags & (SA_RESTART | SA_NODEFER | SA_SIGINFO), SA_RESTART | SA_NODEFER);
    EXPECT_TRUE(sigismember(&term.sa_mask, SIGUSR1));
    EXPECT_EQ(current(SIGHUP).sa_handler, SIG_IGN);
    EXPECT_EQ(current(SIGINT).sa_handler, SIG_DFL);

    // Dispositions belong to the whole process, so later tests would inherit the ones set here.
    for (int i = 0; i < 3; ++i)
        ::sigaction(sigs[i], &original[i], nullptr);
}
