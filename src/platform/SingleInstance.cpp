#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>

namespace platform {
namespace {

const QByteArray kRequest("raise\n");
const QByteArray kAnswer("ok\n");

bool ownedPrivateFolder(const QString& dir)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR when it is ours alone, else /tmp/quarno-<uid> made private; empty when
// neither can be trusted (someone else's folder, a link).
QString socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && ownedPrivateFolder(runtime))
        return runtime;
    const QString tmp = QStringLiteral("/tmp/quarno-%1").arg(::geteuid());
    if (::mkdir(QFile::encodeName(tmp).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return ownedPrivateFolder(tmp) ? tmp : QString();
}

class FolderLock {
public:
    explicit FolderLock(const QString& path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

SingleInstance::SingleInstance(const QString& storeIdentity, QObject* parent) : QObject(parent)
{
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return;
    const QByteArray hash = QCryptographicHash::hash(storeIdentity.toUtf8(), QCryptographicHash::Sha256).toHex();
    path_ = folder + QStringLiteral("/quarno-") + QString::fromLatin1(hash.left(24)) + QStringLiteral(".socket");
    if (QFile::encodeName(path_).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        path_.clear();
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::start()
{
    if (path_.isEmpty())
        return true;
    // Two starts at the same moment: one of them listens, the other finds it.
    FolderLock lock(path_ + QStringLiteral(".lock"));
    QLocalSocket peer;
    peer.connectToServer(path_);
    if (peer.waitForConnected(2000)) {
        peer.write(kRequest);
        peer.waitForBytesWritten(2000);
        // A running program that does not answer is not replaced by a second one.
        while (!peer.canReadLine() && peer.waitForReadyRead(3000)) {}
        return false;
    }
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_))
        return true;  // the program runs without the guard rather than not at all
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* caller = server_->nextPendingConnection()) {
            connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
            connect(caller, &QLocalSocket::readyRead, this, [this, caller] { answer(caller); });
        }
    });
    return true;
}

void SingleInstance::answer(QLocalSocket* peer)
{
    if (!peer->canReadLine())
        return;
    const bool raise = peer->readLine(64) == kRequest;
    peer->write(kAnswer);
    peer->flush();
    peer->disconnectFromServer();
    if (raise)
        emit activationRequested();
}

}  // namespace platform
