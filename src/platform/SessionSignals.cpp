/*
 * Carries signals to the event loop through a pipe: the handler writes the signal number as one
 * byte, and a socket notifier reads it and emits sessionEnding(). The pipe belongs to the process
 * and outlives the object, so a later one reuses it.
 */
#include "platform/SessionSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace platform {
namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int sig)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const auto b = static_cast<unsigned char>(sig);
    (void)!::write(g_pipe[1], &b, 1);
    errno = saved;
}
}  // namespace

SessionSignals::SessionSignals(QObject* parent) : QObject(parent)
{
    // Non-blocking, so a full pipe cannot hang the handler and an empty one ends the read loop
    // below.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char b = 0;
        while (::read(g_pipe[0], &b, 1) == 1)
            emit sessionEnding(b);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (::sigaction(kSignals[i], nullptr, &saved_[i]) != 0 || saved_[i].sa_handler == SIG_IGN)
            continue;
        // Marks only handlers really replaced, as the destructor restores just those.
        taken_[i] = ::sigaction(kSignals[i], &sa, nullptr) == 0;
    }
}

SessionSignals::~SessionSignals()
{
    for (size_t i = 0; i < std::size(kSignals); ++i)
        if (taken_[i])
            ::sigaction(kSignals[i], &saved_[i], nullptr);
}

}  // namespace platform
