#include "platform/ProcessStart.h"

#include "platform/Failure.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

Failure startFailure(int errnum, const QString& program)
{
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

// Reads exactly one int unless the pipe closes first (the exec succeeded).
bool readErrno(int fd, int& value)
{
    size_t got = 0;
    auto* p = reinterpret_cast<char*>(&value);
    while (got < sizeof value) {
        const ssize_t n = ::read(fd, p + got, sizeof value - got);
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

StartObserver& observer()
{
    static StartObserver o;
    return o;
}

}  // namespace

void setStartObserver(StartObserver o) { observer() = std::move(o); }

void StartDetached(const QString& program, const QStringList& arguments, ShowState show)
{
    const QByteArray path = QFile::encodeName(program);
    if (path.isEmpty())
        throw Failure(err::FileNotFound, QStringLiteral("File not found: (no program named)"));
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        throw startFailure(errno, program);
    if (S_ISDIR(st.st_mode))
        throw Failure(err::PathFileAccess, QStringLiteral("%1 is a folder, not a program").arg(program));
    if (::access(path.constData(), X_OK) != 0)
        throw startFailure(errno, program);

    // Everything the children need is built before fork: after it only async-signal-safe calls.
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
        if (std::strncmp(*e, kShowStateVariable, std::strlen(kShowStateVariable)) != 0
            || (*e)[std::strlen(kShowStateVariable)] != '=')
            envStore.emplace_back(*e);
    envStore.push_back(showEntry);
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw failureFromErrno(errno, QStringLiteral("Cannot start %1").arg(program));

    // Double fork: the grandchild is adopted by init, so no zombie is ever left to us.
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw failureFromErrno(e, QStringLiteral("Cannot start %1").arg(program));
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            int e = errno;
            (void)!::write(fds[1], &e, sizeof e);
            ::_exit(127);
        }
        if (grandchild < 0) {
            int e = errno;
            (void)!::write(fds[1], &e, sizeof e);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int execErrno = 0;
    const bool failed = readErrno(fds[0], execErrno);
    ::close(fds[0]);
    if (failed)
        throw startFailure(execErrno, program);
    if (observer())
        observer()(program, arguments);
}

}  // namespace platform
