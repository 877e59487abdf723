#include "platform/ProcessStart.h"

#include "platform/Failure.h"
#include "platform/ProgramState.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {
namespace {

// The start's own error, told as the program file is now: a folder cannot be run either.
Failure startFailure(int errnum, const QByteArray& path, const QString& program)
{
    struct stat st {};
    if (errnum == EACCES && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return Failure(err::PathFileAccess, QStringLiteral("%1 is a folder, not a program").arg(program));
    switch (errnum) {
    case ENOENT:
        return Failure(err::FileNotFound, QStringLiteral("File not found: %1").arg(program));
    case EACCES:
    case EPERM:
        return Failure(err::PermissionDenied, QStringLiteral("Permission denied: %1 cannot be run").arg(program));
    case ENOEXEC:
        return Failure(err::BadFileName, QStringLiteral("%1 is not a program this system can run").arg(program));
    default:
        return failureFromErrno(errnum, QStringLiteral("Cannot start %1").arg(program));
    }
}

}  // namespace

void setStartObserver(StartObserver o) { ProgramState::current().startObserver = std::move(o); }

void StartDetached(const QString& program, const QStringList& arguments, ShowState show, const QString& screen)
{
    const QByteArray path = QFile::encodeName(program);
    if (path.isEmpty())
        throw Failure(err::FileNotFound, QStringLiteral("File not found: (no program named)"));
    std::vector<QByteArray> argStore;
    argStore.push_back(path);
    for (const QString& a : arguments)
        argStore.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const QByteArray showEntry = QByteArray(kShowStateVariable) + '=' + QByteArray::number(static_cast<int>(show));
    std::vector<QByteArray> envStore;
    for (char** e = environ; e && *e; ++e)
        if (!pkzip::isStarterEntry(*e))
            envStore.emplace_back(*e);
    envStore.push_back(showEntry);
    if (!screen.isEmpty())
        envStore.push_back(QByteArray(kScreenVariable) + '=' + QFile::encodeName(screen));
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // Attributes that cannot be set are a start that failed, never a zipper started with our
    // session or our signal mask.
    posix_spawnattr_t attr;
    if (const int rc = posix_spawnattr_init(&attr); rc != 0)
        throw failureFromErrno(rc, QStringLiteral("Cannot start %1").arg(program));
    struct AttrEnds {
        posix_spawnattr_t& attr;
        ~AttrEnds() { posix_spawnattr_destroy(&attr); }
    } attrEnds {attr};
    // A session of its own, so the zipper outlives us and ignores our terminal; no blocked or
    // ignored signals carried over.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    int rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (rc != 0)
        throw failureFromErrno(rc, QStringLiteral("Cannot start %1").arg(program));
    pid_t pid = 0;
    // posix_spawn shares our memory until the exec, so it costs little even for a large
    // program, and it hands back the exec's own failure.
    rc = ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
    if (rc != 0)
        throw startFailure(rc, path, program);
    // Nobody keeps the process: a detached waiter only collects its exit status, so it never
    // lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    if (const StartObserver& observer = ProgramState::current().startObserver)
        observer(program, arguments);
}

}  // namespace platform
