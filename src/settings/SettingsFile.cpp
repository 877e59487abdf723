#include "settings/SettingsFile.h"

#include "platform/Failure.h"
#include "posix/Fd.h"
#include "posix/FileMetadata.h"
#include "posix/FolderRules.h"
#include "posix/FullIo.h"
#include "posix/LockFile.h"
#include "posix/ReplacementFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace settings {

using platform::Failure;
using platform::failureFromErrno;
namespace err = platform::err;
namespace {

using quarno::posix::Fd;

// Between the store's name and mkostemp's six characters: no user names a file like this.
const QByteArray kTempMarker(".quarno-save-");

FileStamp stampOf(const struct stat& st)
{
    FileStamp s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    return s;
}

int openForReading(const QByteArray& name, bool followLinks)
{
    return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
}

// Reads and parses an open store.
IniDocument readFrom(int fd, const QString& path, FileStamp& stamp)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw failureFromErrno(errno, QStringLiteral("Cannot read the settings file %1").arg(path));
    if (S_ISDIR(st.st_mode))
        throw Failure(err::PathFileAccess, QStringLiteral("The settings file %1 is a folder").arg(path));
    if (!S_ISREG(st.st_mode))
        throw Failure(err::PathFileAccess, QStringLiteral("The settings file %1 is not a plain file").arg(path));
    QByteArray bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failureFromErrno(errno, QStringLiteral("Cannot read the settings file %1").arg(path));
        if (n == 0)
            break;
        bytes.append(buf, n);
    }
    QString why;
    std::optional<IniDocument> doc = IniDocument::parse(bytes, why);
    if (!doc)
        throw Failure(err::PathFileAccess, QStringLiteral("The settings file %1 is damaged: %2").arg(path, why));
    stamp = stampOf(st);
    return std::move(*doc);
}

// The writers' lock beside the store's file: every writer, and whoever removes what a killed
// writer left, must name the same one.
QString lockPathOf(const QString& target) { return target + QStringLiteral(".lock"); }

// The writers' lock, opened for locking. One left by another user's writer that was killed (root
// saving this user's settings) cannot be opened by this user; when no one holds a lock on it, it
// is removed and made anew, as the folder is this user's to change.
quarno::posix::LockFile openWritersLock(const QString& lockPath)
{
    const std::string name = QFile::encodeName(lockPath).toStdString();
    quarno::posix::LockFile lock(name);
    if (lock.valid() || (errno != EACCES && errno != EPERM))
        return lock;
    const int openError = errno;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid == ::geteuid()
        || quarno::posix::lockStateOf(st, QFile::encodeName(QFileInfo(lockPath).absolutePath()).toStdString())
            != quarno::posix::LockState::Free
        || ::unlink(name.c_str()) != 0) {
        errno = openError;
        return lock;
    }
    return quarno::posix::LockFile(name);
}

bool isOurTempName(const QByteArray& name, const QByteArray& storeName)
{
    const QByteArray prefix = storeName + kTempMarker;
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (const char ch : name.mid(prefix.size()))
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')))
            return false;
    return true;
}

// One attempt to replace the store with `doc`: true when it is done, false when the file changed
// between our reading it and the rename, so the attempt must start over.
bool replaceOnce(const QString& path, const QString& target, IniDocument& doc, FileStamp& stamp,
                 const std::vector<SettingsChange>& changes)
{
    const auto cannotWrite
        = [&](int e) { return failureFromErrno(e, QStringLiteral("Cannot write the settings file %1").arg(path)); };
    const QByteArray name = QFile::encodeName(target);

    // The file we read is the file whose owner, group, mode and ACL the new one takes over.
    const Fd old(openForReading(name, false));
    if (!old.valid() && errno != ENOENT)
        throw cannotWrite(errno);
    const bool exists = old.valid();
    struct stat st {};
    if (exists && ::fstat(old.get(), &st) != 0)
        throw cannotWrite(errno);
    const FileStamp now = exists ? stampOf(st) : FileStamp {};
    if (!(now == stamp)) {
        // Someone else wrote it since: their lines stay, our changed keys go over them.
        FileStamp fresh;
        IniDocument c = exists ? readFrom(old.get(), path, fresh) : IniDocument {};
        for (const SettingsChange& ch : changes)
            c.set(ch.section, ch.key, ch.value);
        doc = std::move(c);
        stamp = fresh;
    }
    if (exists && ((st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0))
        throw Failure(err::PermissionDenied, QStringLiteral("The settings file %1 is read-only").arg(path));
    quarno::posix::FileMetadata meta;
    if (exists) {
        if (const int e = quarno::posix::readMetadata(old.get(), meta))
            throw failureFromErrno(
                e, QStringLiteral("Cannot read the owner, group and permissions of the settings file %1").arg(path));
    }

    // Beside the target, as "<target>.quarno-save-XXXXXX"; removed unless it replaces the target.
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArrayLiteral(".") : name.left(std::max<qsizetype>(slash, 1));
    // A new file gets what its folder hands down; one that replaces another takes over its rights.
    quarno::posix::ReplacementFile tmp(folder.toStdString(), (name.mid(slash + 1) + kTempMarker).toStdString(),
                                       quarno::posix::ReplacementFile::Naming::Unique, exists ? 0600 : 0666);
    if (!tmp.valid())
        throw cannotWrite(errno);
    if (exists) {
        const std::string why = quarno::posix::applyMetadata(tmp.fd(), meta);
        if (!why.empty())
            throw Failure(err::PermissionDenied,
                          QStringLiteral("The settings file %1 was not saved, as the new file could not keep "
                                         "who may use it (%2); the old file is left as it is")
                              .arg(path, QString::fromLocal8Bit(why.c_str())));
    }
    const QByteArray bytes = doc.text();
    if (!quarno::posix::writeFull(tmp.fd(), bytes.constData(), static_cast<size_t>(bytes.size())))
        throw cannotWrite(errno);
    if (int e = tmp.sync(); e != 0 || (e = tmp.close()) != 0)
        throw cannotWrite(e);
    // Replace only the file we read: a change made since starts the attempt over.
    struct stat current {};
    const bool stillThere = ::lstat(name.constData(), &current) == 0;
    if (!stillThere && errno != ENOENT)
        throw cannotWrite(errno);
    if ((stillThere ? stampOf(current) : FileStamp {}) != stamp)
        return false;
    if (const int e = tmp.replace(name.toStdString()))
        throw cannotWrite(e);
    struct stat after {};
    stamp = ::stat(name.constData(), &after) == 0 ? stampOf(after) : FileStamp {};
    return true;
}

}  // namespace

IniDocument readSettingsFile(const QString& path, FileStamp& stamp)
{
    const Fd file(openForReading(QFile::encodeName(settingsLinkTarget(path)), true));
    if (!file.valid()) {
        if (errno == ENOENT) {
            stamp = FileStamp {};
            return {};
        }
        throw failureFromErrno(errno, QStringLiteral("Cannot read the settings file %1").arg(path));
    }
    return readFrom(file.get(), path, stamp);
}

QString settingsLinkTarget(const QString& path)
{
    QString p = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray name = QFile::encodeName(p);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        if (!quarno::posix::mayFollowLink(name.toStdString(), st))
            throw Failure(err::PermissionDenied,
                          QStringLiteral("The settings file %1 is a link of another user in a shared folder (sticky, "
                                         "writable by all), which is not followed")
                              .arg(p));
        p = QFileInfo(p).symLinkTarget();
    }
    throw Failure(err::PathFileAccess, QStringLiteral("The settings file %1 is a loop of links").arg(path));
}

// Copies left by a save that was killed: our name, our file, and found while we hold the
// writers' lock, so no live writer is still filling them.
void removeStaleSaveCopies(const QString& path)
{
    QString target;
    try {
        target = settingsLinkTarget(path);
    } catch (const Failure&) {
        return;
    }
    const QFileInfo info(target);
    const QByteArray dirName = QFile::encodeName(info.absolutePath());
    const QByteArray storeName = QFile::encodeName(info.fileName());
    const int dfd = ::open(dirName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return;
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return;
    }
    std::vector<QByteArray> candidates;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (isOurTempName(name, storeName))
            candidates.push_back(name);
    }
    if (!candidates.empty()) {
        quarno::posix::LockFile lock = openWritersLock(lockPathOf(target));
        if (lock.valid() && lock.tryLock()) {
            for (const QByteArray& name : candidates) {
                struct stat st {};
                if (::fstatat(dfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                    && st.st_uid == ::geteuid())
                    (void)::unlinkat(dfd, name.constData(), 0);
            }
        }
    }
    ::closedir(dir);
}

void writeSettingsFile(const QString& path, IniDocument& doc, FileStamp& stamp,
                       const std::vector<SettingsChange>& changes)
{
    const QString target = settingsLinkTarget(path);
    const QString dir = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(dir))
        throw Failure(err::PathNotFound, QStringLiteral("Cannot create the settings folder %1").arg(dir));
    // Found out before anything is made there: such a folder would keep the new copy.
    if (const char* why = quarno::posix::folderForbidsReplacing(QFile::encodeName(dir).toStdString()))
        throw Failure(err::PermissionDenied,
                      QStringLiteral("The settings folder %1 is %2, so the settings file in "
                                     "it cannot be replaced")
                          .arg(dir, QLatin1String(why)));
    const QString lockPath = lockPathOf(target);
    quarno::posix::LockFile lock = openWritersLock(lockPath);
    if (!lock.valid() || !lock.lock()) {
        const int e = errno;
        throw failureFromErrno(e, QStringLiteral("Cannot lock the settings file with %1").arg(lockPath));
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (replaceOnce(path, target, doc, stamp, changes))
            return;
    }
    throw Failure(
        err::PathFileAccess,
        QStringLiteral("The settings file %1 kept changing while it was saved; it is left as it is").arg(path));
}

}  // namespace settings
