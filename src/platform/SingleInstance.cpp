#include "platform/SingleInstance.h"

#include "posix/Fd.h"
#include "posix/LockFile.h"
#include "posix/RuntimeFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

using quarno::posix::Fd;

const QByteArray kRequest("raise\n");
const QByteArray kAnswer("ok\n");
// Then entries of a kind byte and a name, each ended by a NUL (which no name holds), and one
// empty entry. A run that knows only kRequest answers kAnswer, which the start takes as a refusal.
const QByteArray kOpenRequest("open\n");
const QByteArray kOpenAnswer("opened\n");
constexpr char kPathEntry = 'P';
constexpr char kRefusedEntry = 'R';
// Far more than twenty rows' worth of paths; a peer is this user's own, but memory stays bounded.
constexpr qsizetype kMostHandedOver = 16 * 1024 * 1024;

// Two bytes of the lock file: one held for the whole run, one held while a start looks (or a
// run sets up or leaves), so a start never finds the run lock taken but no socket yet.
constexpr off_t kRunByte = 0;
constexpr off_t kGateByte = 1;

// Open-file-description locks: they belong to the descriptor, not the process, so they also
// hold between two guards of one process, and closing any other descriptor of the file keeps them.
bool lockByte(int fd, off_t byte, bool wait)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void unlockByte(int fd, off_t byte)
{
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

// The descriptor still names what the path names (an ending run removes the file under its lock).
bool stillAt(int fd, const QByteArray& path)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// The first runtime folder that is this user's alone; a folder someone else owns, one others
// may enter, one we may not write, or a link is passed over and said so.
QString runtimeFolder(QStringList& problems)
{
    const quarno::posix::RuntimeFolder found = quarno::posix::privateRuntimeFolder();
    for (const std::string& passed : found.passedOver)
        problems << QStringLiteral("%1 is not a private folder of this user; it is not used for the socket")
                        .arg(QString::fromStdString(passed));
    return QString::fromStdString(found.path);
}

}  // namespace

SingleInstance::SingleInstance(const QString& storeFile, QObject* parent) : QObject(parent)
{
    const QFileInfo store(storeFile);
    const QString dir = store.absolutePath();
    // The store's writer makes the folder too; the lock must live in it from the start.
    QDir().mkpath(dir);
    lockPath_ = dir + QLatin1Char('/') + store.fileName() + QStringLiteral(".run.lock");

    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
        return;
    const QString folder = runtimeFolder(problems_);
    if (folder.isEmpty())
        return;
    // The folder's identity, not its path: a bind mount or a link reaches the same name.
    const QByteArray key = QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ':'
        + QByteArray::number(static_cast<qulonglong>(st.st_ino)) + ':' + QFile::encodeName(store.fileName());
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    socketPath_ = folder + QStringLiteral("/quarno-") + QString::fromLatin1(hash.left(24)) + QStringLiteral(".socket");
    if (QFile::encodeName(socketPath_).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))) {
        problems_ << QStringLiteral("The runtime folder %1 is too deep for a socket").arg(folder);
        socketPath_.clear();
    }
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();  // removes the socket
    if (fd_ < 0)
        return;
    // A start that is looking right now keeps the file; the next run takes it over.
    const QByteArray path = QFile::encodeName(lockPath_);
    if (lockByte(fd_, kGateByte, false) && stillAt(fd_, path))
        ::unlink(path.constData());
    ::close(fd_);
}

SingleInstance::Start SingleInstance::start()
{
    const QByteArray path = QFile::encodeName(lockPath_);
    // A run that is ending has closed its socket but may still hold the lock for a moment.
    constexpr int kRounds = 20;
    for (int round = 0;; ++round) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) {
            const int e = errno;
            // Where this user may not replace the store, two windows cannot undo each other.
            const QByteArray dir = QFile::encodeName(QFileInfo(lockPath_).absolutePath());
            if (::access(dir.constData(), W_OK) != 0)
                return Start::Run;
            if ((e == EACCES || e == EPERM) && round < 100) {
                const Foreign f = clearForeignLock();
                if (f == Foreign::Retry)
                    continue;
                if (f == Foreign::Held)
                    return Start::HeldElsewhere;
            }
            problems_ << QStringLiteral("Cannot open the lock file %1: %2").arg(lockPath_, errnoText(e));
            return Start::Failed;
        }
        if (!lockByte(fd, kGateByte, true)) {
            problems_ << QStringLiteral("Cannot lock %1: %2").arg(lockPath_, errnoText(errno));
            ::close(fd);
            return Start::Failed;
        }
        if (!stillAt(fd, path)) {
            ::close(fd);
            // Removed under us again and again: someone else plays with the folder.
            if (round >= 100) {
                problems_ << QStringLiteral("The lock file %1 keeps being removed").arg(lockPath_);
                return Start::Failed;
            }
            continue;
        }
        if (lockByte(fd, kRunByte, false)) {
            fd_ = fd;
            listen();
            unlockByte(fd, kGateByte);
            return Start::Run;
        }
        if (errno != EAGAIN && errno != EACCES) {
            problems_ << QStringLiteral("Cannot lock %1: %2").arg(lockPath_, errnoText(errno));
            ::close(fd);
            return Start::Failed;
        }
        const Answer a = askToComeForward();
        ::close(fd);
        if (a == Answer::Answered)
            return Start::HandedOver;
        if (a == Answer::Silent || round >= kRounds)
            return Start::HeldElsewhere;
        QThread::msleep(100);
    }
}

// The lock file is another user's, and this user may not open it to lock it: their run was killed
// and left it, or runs still. Only a file that no one holds a lock on is removed.
SingleInstance::Foreign SingleInstance::clearForeignLock()
{
    const QFileInfo info(lockPath_);
    const QByteArray dirName = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    const Fd folder(::open(dirName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        problems_ << QStringLiteral("Cannot open the folder of %1: %2").arg(lockPath_, errnoText(errno));
        return Foreign::Unknown;
    }
    // Two starts of this user at once: one removes the file, the other then finds the new one.
    while (::flock(folder.get(), LOCK_EX) != 0 && errno == EINTR) {}
    struct stat st {};
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Foreign::Retry;
        problems_ << QStringLiteral("Cannot look at the lock file %1: %2").arg(lockPath_, errnoText(errno));
        return Foreign::Unknown;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid == ::geteuid())
        return S_ISREG(st.st_mode) ? Foreign::Retry : Foreign::Unknown;
    const passwd* pw = ::getpwuid(st.st_uid);
    const QString owner = pw ? QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(pw->pw_name)).arg(st.st_uid)
                             : QStringLiteral("uid %1").arg(st.st_uid);
    quarno::posix::LockState state = quarno::posix::LockState::Unknown;
    const Fd reader(
        ::openat(folder.get(), name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!reader.valid() && errno == ENOENT)
        return Foreign::Retry;
    struct stat seen {};
    if (reader.valid() && (::fstat(reader.get(), &seen) != 0 || seen.st_ino != st.st_ino || seen.st_dev != st.st_dev))
        return Foreign::Retry;  // replaced meanwhile: look again
    if (reader.valid()) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 2;  // the run byte and the gate
        if (::fcntl(reader.get(), F_OFD_GETLK, &fl) == 0) {
            state = fl.l_type == F_UNLCK ? quarno::posix::LockState::Free : quarno::posix::LockState::Held;
            // Read locks of ours keep a start of its owner waiting at the gate until the file is gone.
            fl.l_type = F_RDLCK;
            fl.l_start = 0;
            fl.l_len = 2;
            if (state == quarno::posix::LockState::Free)
                (void)::fcntl(reader.get(), F_OFD_SETLK, &fl);
        }
    } else {
        state = quarno::posix::lockStateOf(st, dirName.toStdString());
    }
    switch (state) {
    case quarno::posix::LockState::Held:
        problems_ << QStringLiteral("The lock file %1 is held by a program of user %2").arg(lockPath_, owner);
        return Foreign::Held;
    case quarno::posix::LockState::Unknown:
        problems_ << QStringLiteral("The lock file %1 belongs to user %2, and whether a program of theirs still "
                                    "holds it cannot be told")
                         .arg(lockPath_, owner);
        return Foreign::Unknown;
    case quarno::posix::LockState::Free:
        break;
    }
    if (::unlinkat(folder.get(), name.constData(), 0) != 0) {
        problems_ << QStringLiteral("The lock file %1 of user %2 was left by a run that ended, and cannot be "
                                    "removed: %3")
                         .arg(lockPath_, owner, errnoText(errno));
        return Foreign::Unknown;
    }
    return Foreign::Retry;
}

SingleInstance::Answer SingleInstance::askToComeForward()
{
    if (socketPath_.isEmpty())
        return Answer::NoServer;
    QLocalSocket peer;
    peer.connectToServer(socketPath_);
    if (!peer.waitForConnected(2000))
        return Answer::NoServer;
    const bool open = !handPaths_.isEmpty() || !handRefused_.isEmpty();
    if (open) {
        QByteArray message = kOpenRequest;
        const auto add = [&](char kind, const QString& text) {
            QByteArray bytes = kind == kPathEntry ? QFile::encodeName(text) : text.toUtf8();
            bytes.replace('\0', QByteArray());
            message += kind + bytes + '\0';
        };
        for (const QString& p : handPaths_)
            add(kPathEntry, p);
        for (const QString& r : handRefused_)
            add(kRefusedEntry, r);
        message += '\0';
        peer.write(message);
    } else {
        peer.write(kRequest);
    }
    while (peer.bytesToWrite() > 0 && peer.waitForBytesWritten(2000)) {}
    while (!peer.canReadLine() && peer.waitForReadyRead(3000)) {}
    return peer.canReadLine() && peer.readLine(64) == (open ? kOpenAnswer : kAnswer) ? Answer::Answered
                                                                                     : Answer::Silent;
}

void SingleInstance::listen()
{
    if (socketPath_.isEmpty())
        return;
    // The lock is ours, so a socket of this name is left from a run that was killed.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        problems_ << QStringLiteral("Cannot listen on %1: %2").arg(socketPath_, server_->errorString());
        delete server_;
        server_ = nullptr;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* caller = server_->nextPendingConnection()) {
            connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
            connect(caller, &QLocalSocket::readyRead, this, [this, caller] { answer(caller); });
        }
    });
}

void SingleInstance::setHandOver(const QStringList& paths, const QStringList& refused)
{
    handPaths_ = paths;
    handRefused_ = refused;
}

void SingleInstance::answer(QLocalSocket* peer)
{
    QByteArray entries = peer->property("handedOver").toByteArray();
    if (!peer->property("opening").toBool()) {
        if (!peer->canReadLine())
            return;
        const QByteArray line = peer->readLine(64);
        if (line != kOpenRequest) {
            peer->write(kAnswer);
            peer->flush();
            peer->disconnectFromServer();
            if (line == kRequest)
                emit activationRequested();
            return;
        }
        peer->setProperty("opening", true);
    }
    entries += peer->readAll();
    const bool complete = entries.startsWith('\0') || entries.contains(QByteArray("\0\0", 2));
    if (!complete && entries.size() <= kMostHandedOver) {
        peer->setProperty("handedOver", entries);
        return;
    }
    peer->setProperty("handedOver", QByteArray());
    if (!complete) {
        peer->disconnectFromServer();  // no answer: the start says it could not hand them over
        return;
    }
    QStringList paths, refused;
    for (const QByteArray& entry : entries.left(entries.indexOf(QByteArray("\0\0", 2)) + 1).split('\0')) {
        if (entry.size() < 2)
            continue;
        if (entry.front() == kPathEntry)
            paths << QFile::decodeName(entry.mid(1));
        else if (entry.front() == kRefusedEntry)
            refused << QString::fromUtf8(entry.mid(1));
    }
    peer->write(kOpenAnswer);
    peer->flush();
    peer->disconnectFromServer();
    emit activationRequested();
    emit openRequested(paths, refused);
}

}  // namespace platform
