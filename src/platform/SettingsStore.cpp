#include "platform/SettingsStore.h"

#include "platform/Failure.h"
#include "posix/FileMetadata.h"
#include "posix/FullIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
// Between the store's name and mkostemp's six characters: no user names a file like this.
const QByteArray kTempMarker(".quarno-save-");

// One line of the file as it was read: its text and its own line end ("\r\n", "\n" or none).
struct Line {
    QByteArray text;
    QByteArray eol;
    // A line the reader cannot take: left out of every look-up and written back as it is.
    bool bad = false;
};

struct BadLine {
    int number = 0;
    QString why;
};

struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeSec = 0;
    long long mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const struct stat& st)
{
    Stamp s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    return s;
}

struct Content {
    bool bom = false;
    std::vector<Line> lines;
    std::vector<BadLine> bad;
};

struct Change {
    QString section;
    QString key;
    QByteArray value;
};

struct Store {
    bool failed = false;
    int32_t failureCode = 0;
    QString failureText;
    Content content;
    Stamp stamp;
    std::vector<Change> changes;  // made since the last write, oldest first
    bool damageTold = false;
    // The write failure told last; the same failure again is counted, not told, until a write
    // succeeds or a batch's commit tells the count.
    QString toldWriteFailure;
    int untoldWriteFailures = 0;
    // A failure that a batch's destructor could not tell: the next write tells it.
    bool writeFailureOwed = false;
};

std::map<QString, Store>& stores()
{
    static std::map<QString, Store> all;
    return all;
}

int g_batchDepth = 0;
bool g_readOnly = false;

Failure damaged(const QString& path, const QString& why)
{
    return Failure(err::PathFileAccess, QStringLiteral("The settings file %1 is damaged: %2").arg(path, why));
}

QByteArray trimmed(const QByteArray& b) { return b.trimmed(); }

bool isSection(const QByteArray& t) { return t.size() >= 2 && t.startsWith('[') && t.endsWith(']'); }

bool isComment(const QByteArray& t) { return t.isEmpty() || t.startsWith(';') || t.startsWith('#'); }

Content parse(const QString& path, const QByteArray& bytes)
{
    Content c;
    QByteArray body = bytes;
    if (body.startsWith(kUtf8Bom)) {
        c.bom = true;
        body.remove(0, kUtf8Bom.size());
    }
    if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF"))
        throw damaged(path, QStringLiteral("it is UTF-16 text, not UTF-8"));
    qsizetype from = 0;
    int lineNo = 0;
    int good = 0;
    bool anyNul = false;
    bool inSection = false;
    while (from < body.size()) {
        const qsizetype nl = body.indexOf('\n', from);
        Line line;
        line.text = body.mid(from, nl < 0 ? -1 : nl - from);
        line.eol = nl < 0 ? QByteArray() : QByteArray("\n");
        if (line.text.endsWith('\r')) {
            line.text.chop(1);
            line.eol.prepend('\r');
        }
        from = nl < 0 ? body.size() : nl + 1;
        ++lineNo;
        const QByteArray t = trimmed(line.text);
        const bool nul = line.text.contains('\0');
        // A carriage return inside a line could not be written back: the writer refuses line breaks.
        if (nul || line.text.contains('\r')) {
            anyNul = anyNul || nul;
            line.bad = true;
            c.bad.push_back(
                {lineNo,
                 nul ? QStringLiteral("it holds a NUL character") : QStringLiteral("it holds a carriage return")});
            // A broken header still ends the section before it.
            if (t.startsWith('['))
                inSection = true;
        } else if (isSection(t)) {
            inSection = true;
            ++good;
        } else if (!isComment(t)) {
            if (line.text.indexOf('=') <= 0 || !inSection) {
                line.bad = true;
                c.bad.push_back({lineNo, QStringLiteral("it is neither a [section], a key=value nor a comment")});
            } else {
                ++good;
            }
        }
        c.lines.push_back(std::move(line));
    }
    // A few bad lines are lost one by one; a file that is mostly not settings is not ours to rewrite.
    if (static_cast<int>(c.bad.size()) > good) {
        if (anyNul)
            throw damaged(path, QStringLiteral("it holds binary data"));
        throw damaged(
            path,
            QStringLiteral("line %1 is neither a [section], a key=value nor a comment").arg(c.bad.front().number));
    }
    return c;
}

// An open descriptor that is closed once, also when close() fails.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // close() releases the number even when it fails: it must never be closed twice.
    int close() { return ::close(std::exchange(fd, -1)); }
};

int openForReading(const QByteArray& name, bool followLinks)
{
    return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
}

// Reads and parses an open store.
Content readFrom(int fd, const QString& path, Stamp& stamp)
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
    Content c = parse(path, bytes);
    stamp = stampOf(st);
    return c;
}

// Reads and parses the file; a missing file is an empty store.
Content readFile(const QString& path, Stamp& stamp)
{
    const Descriptor file(openForReading(QFile::encodeName(path), true));
    if (file.fd < 0) {
        if (errno == ENOENT) {
            stamp = Stamp {};
            return {};
        }
        throw failureFromErrno(errno, QStringLiteral("Cannot read the settings file %1").arg(path));
    }
    return readFrom(file.fd, path, stamp);
}

struct Found {
    qsizetype line = -1;  // the key's line
    qsizetype lastOfSection = -1;  // the last header or entry of the first section of that name
};

Found find(const Content& c, const QString& section, const QString& key)
{
    Found f;
    bool inTarget = false;
    bool firstTargetDone = false;
    for (qsizetype i = 0; i < static_cast<qsizetype>(c.lines.size()); ++i) {
        const Line& line = c.lines[static_cast<size_t>(i)];
        const QByteArray& text = line.text;
        const QByteArray t = trimmed(text);
        if (line.bad) {
            // A broken header opens a section that no name reaches.
            if (t.startsWith('[')) {
                if (inTarget)
                    firstTargetDone = true;
                inTarget = false;
            }
            continue;
        }
        if (isSection(t)) {
            if (inTarget)
                firstTargetDone = true;
            inTarget = QString::fromUtf8(t.mid(1, t.size() - 2)) == section;
            if (inTarget && !firstTargetDone)
                f.lastOfSection = i;
            continue;
        }
        if (isComment(t) || !inTarget)
            continue;
        if (!firstTargetDone)
            f.lastOfSection = i;
        if (QString::fromUtf8(text.left(text.indexOf('='))) == key) {
            f.line = i;
            return f;
        }
    }
    return f;
}

QByteArray valueOf(const Line& line) { return line.text.mid(line.text.indexOf('=') + 1); }

QByteArray defaultEol(const Content& c)
{
    for (const Line& l : c.lines)
        if (!l.eol.isEmpty())
            return l.eol;
    return QByteArrayLiteral("\n");
}

void apply(Content& c, const Change& ch)
{
    const Found f = find(c, ch.section, ch.key);
    if (f.line >= 0) {
        Line& l = c.lines[static_cast<size_t>(f.line)];
        l.text = l.text.left(l.text.indexOf('=') + 1) + ch.value;
        return;
    }
    const QByteArray eol = defaultEol(c);
    if (!c.lines.empty() && c.lines.back().eol.isEmpty())
        c.lines.back().eol = eol;
    const Line entry {ch.key.toUtf8() + '=' + ch.value, eol};
    if (f.lastOfSection >= 0) {
        c.lines.insert(c.lines.begin() + f.lastOfSection + 1, entry);
        return;
    }
    if (!c.lines.empty() && !trimmed(c.lines.back().text).isEmpty())
        c.lines.push_back({QByteArray(), eol});
    c.lines.push_back({'[' + ch.section.toUtf8() + ']', eol});
    c.lines.push_back(entry);
}

QByteArray serialize(const Content& c)
{
    QByteArray out;
    if (c.bom)
        out += kUtf8Bom;
    for (const Line& l : c.lines)
        out += l.text + l.eol;
    return out;
}

// The file that a write replaces: the end of a chain of symbolic links, so the links stay.
QString linkTarget(const QString& path)
{
    QString p = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo fi(p);
        if (!fi.isSymLink())
            return p;
        p = fi.symLinkTarget();
    }
    throw Failure(err::PathFileAccess, QStringLiteral("The settings file %1 is a loop of links").arg(path));
}

class FileLock {
public:
    explicit FileLock(const QString& path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            throw failureFromErrno(errno, QStringLiteral("Cannot lock the settings file with %1").arg(path));
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int e = errno;
                ::close(fd_);
                throw failureFromErrno(e, QStringLiteral("Cannot lock the settings file with %1").arg(path));
            }
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

void writeAllTo(int fd, const QByteArray& bytes, const QString& path)
{
    if (!quarno::posix::writeFull(fd, bytes.constData(), static_cast<size_t>(bytes.size())))
        throw failureFromErrno(errno, QStringLiteral("Cannot write the settings file %1").arg(path));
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

// Copies left by a save that was killed: our name, our file, and found while we hold the
// writers' lock, so no live writer is still filling them.
void removeStaleCopies(const QString& path)
{
    QString target;
    try {
        target = linkTarget(path);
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
        const QByteArray lockName = QFile::encodeName(target + QStringLiteral(".lock"));
        const int lfd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lfd >= 0) {
            if (::flock(lfd, LOCK_EX | LOCK_NB) == 0) {
                for (const QByteArray& name : candidates) {
                    struct stat st {};
                    if (::fstatat(dfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                        && st.st_uid == ::geteuid())
                        (void)::unlinkat(dfd, name.constData(), 0);
                }
            }
            ::close(lfd);
        }
    }
    ::closedir(dir);
}

// One attempt to replace the store with what this run holds: true when it is done, false when
// the file changed between our reading it and the rename, so the attempt must start over.
bool replaceOnce(const QString& path, const QString& target, Store& s)
{
    const auto cannotWrite
        = [&](int e) { return failureFromErrno(e, QStringLiteral("Cannot write the settings file %1").arg(path)); };
    const QByteArray name = QFile::encodeName(target);

    // The file we read is the file whose owner, group, mode and ACL the new one takes over.
    const Descriptor old(openForReading(name, false));
    if (old.fd < 0 && errno != ENOENT)
        throw cannotWrite(errno);
    const bool exists = old.fd >= 0;
    struct stat st {};
    if (exists && ::fstat(old.fd, &st) != 0)
        throw cannotWrite(errno);
    const Stamp now = exists ? stampOf(st) : Stamp {};
    if (!(now == s.stamp)) {
        // Someone else wrote it since: their lines stay, our changed keys go over them.
        Stamp fresh;
        Content c = exists ? readFrom(old.fd, path, fresh) : Content {};
        for (const Change& ch : s.changes)
            apply(c, ch);
        s.content = std::move(c);
        s.stamp = fresh;
    }
    if (exists && ((st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0))
        throw Failure(err::PermissionDenied, QStringLiteral("The settings file %1 is read-only").arg(path));
    quarno::posix::FileMetadata meta;
    if (exists) {
        if (const int e = quarno::posix::readMetadata(old.fd, meta))
            throw failureFromErrno(
                e, QStringLiteral("Cannot read the owner, group and permissions of the settings file %1").arg(path));
    }

    QByteArray tmpl = name + kTempMarker + "XXXXXX";
    Descriptor tmp(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (tmp.fd < 0)
        throw cannotWrite(errno);
    try {
        if (exists) {
            const std::string why = quarno::posix::applyMetadata(tmp.fd, meta);
            if (!why.empty())
                throw Failure(err::PermissionDenied,
                              QStringLiteral("The settings file %1 was not saved, as the new file could not keep "
                                             "who may use it (%2); the old file is left as it is")
                                  .arg(path, QString::fromLocal8Bit(why.c_str())));
        }
        writeAllTo(tmp.fd, serialize(s.content), path);
        if (::fsync(tmp.fd) != 0 || tmp.close() != 0)
            throw cannotWrite(errno);
        // Replace only the file we read: a change made since starts the attempt over.
        struct stat current {};
        const bool stillThere = ::lstat(name.constData(), &current) == 0;
        if (!stillThere && errno != ENOENT)
            throw cannotWrite(errno);
        if ((stillThere ? stampOf(current) : Stamp {}) != s.stamp) {
            ::unlink(tmpl.constData());
            return false;
        }
        if (::rename(tmpl.constData(), name.constData()) != 0)
            throw cannotWrite(errno);
    } catch (...) {
        ::unlink(tmpl.constData());
        throw;
    }
    // The rename itself must survive a power cut too.
    const Descriptor dir(
        ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
        (void)::fsync(dir.fd);
    struct stat after {};
    s.stamp = ::stat(name.constData(), &after) == 0 ? stampOf(after) : Stamp {};
    return true;
}

void flush(const QString& path, Store& s)
{
    if (s.changes.empty())
        return;
    const QString target = linkTarget(path);
    const QString dir = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(dir))
        throw Failure(err::PathNotFound, QStringLiteral("Cannot create the settings folder %1").arg(dir));
    FileLock lock(target + QStringLiteral(".lock"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (replaceOnce(path, target, s)) {
            s.changes.clear();
            return;
        }
    }
    throw Failure(
        err::PathFileAccess,
        QStringLiteral("The settings file %1 kept changing while it was saved; it is left as it is").arg(path));
}

// A write failure is told once; the same failure again is only counted (a read-only store
// would otherwise be told at every change of focus), a different one is told.
void flushReported(const QString& path, Store& s)
{
    try {
        flush(path, s);
    } catch (const Failure& f) {
        if (!s.writeFailureOwed && f.description() == s.toldWriteFailure) {
            ++s.untoldWriteFailures;
            return;
        }
        s.writeFailureOwed = false;
        s.toldWriteFailure = f.description();
        throw;
    }
    s.toldWriteFailure.clear();
    s.untoldWriteFailures = 0;
    s.writeFailureOwed = false;
}

// The end of a batch: every failure is told, with the count of those that were not.
void flushAll(bool canThrow)
{
    std::optional<Failure> first;
    for (auto& [path, s] : stores()) {
        try {
            flush(path, s);
            s.toldWriteFailure.clear();
            s.untoldWriteFailures = 0;
            s.writeFailureOwed = false;
        } catch (const Failure& f) {
            if (!canThrow || first) {
                ++s.untoldWriteFailures;
                s.writeFailureOwed = true;
                continue;
            }
            QString text = f.description();
            if (s.untoldWriteFailures == 1)
                text += QStringLiteral(" (1 earlier failure of the same kind was not shown)");
            else if (s.untoldWriteFailures > 1)
                text += QStringLiteral(" (%1 earlier failures of the same kind were not shown)")
                            .arg(s.untoldWriteFailures);
            s.toldWriteFailure = f.description();
            s.untoldWriteFailures = 0;
            s.writeFailureOwed = false;
            first.emplace(f.code(), text);
        }
    }
    if (first)
        throw *first;
}

void checkName(const QString& what, const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r'))
        || name.contains(QChar(0)) || (what == QLatin1String("key") && name.contains(QLatin1Char('=')))
        || (what == QLatin1String("section") && name.contains(QLatin1Char(']'))))
        throw Failure(err::InvalidCall, QStringLiteral("Invalid settings %1 name \"%2\"").arg(what, name));
}

Store& loaded(const QString& application, const QString& section, const QString& key, QString& path)
{
    checkName(QStringLiteral("application"), application);
    checkName(QStringLiteral("section"), section);
    checkName(QStringLiteral("key"), key);
    path = settingsFilePath(application);
    auto [it, isNew] = stores().try_emplace(path);
    Store& s = it->second;
    if (isNew) {
        if (!g_readOnly)
            removeStaleCopies(path);
        try {
            s.content = readFile(path, s.stamp);
        } catch (const Failure& f) {
            s.failed = true;
            s.failureCode = f.code();
            s.failureText = f.description();
        }
    }
    if (s.failed)
        throw Failure(s.failureCode, s.failureText);
    return s;
}

}  // namespace

QString settingsFilePath(const QString& application)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QLatin1Char('/') + application + QLatin1Char('/') + application + QStringLiteral(".ini");
}

QString settingsStoreIdentity(const QString& application)
{
    QString path = QDir::cleanPath(settingsFilePath(application));
    try {
        path = linkTarget(path);
    } catch (const Failure&) {  // a loop of links: its own name is all it has
    }
    // The nearest folder that exists is resolved; the rest is appended as it is.
    QString rest = QFileInfo(path).fileName();
    QString dir = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(dir) && dir != QLatin1String("/")) {
        rest = QFileInfo(dir).fileName() + QLatin1Char('/') + rest;
        dir = QFileInfo(dir).absolutePath();
    }
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return QDir::cleanPath((canonical.isEmpty() ? dir : canonical) + QLatin1Char('/') + rest);
}

QString GetSetting(const QString& application, const QString& section, const QString& key, const QString& defaultValue)
{
    QString path;
    const Store& s = loaded(application, section, key, path);
    const Found f = find(s.content, section, key);
    return f.line < 0 ? defaultValue : QString::fromUtf8(valueOf(s.content.lines[static_cast<size_t>(f.line)]));
}

void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value)
{
    QString path;
    Store& s = loaded(application, section, key, path);
    if (g_readOnly)
        throw Failure(err::PermissionDenied, QStringLiteral("The settings file %1 is only read by this run").arg(path));
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        throw Failure(err::InvalidCall,
                      QStringLiteral("A line break cannot be stored in the settings file %1").arg(path));
    if (value.contains(QChar(0)))
        throw Failure(err::InvalidCall,
                      QStringLiteral("A NUL character cannot be stored in the settings file %1").arg(path));
    if (QString::fromUtf8(value.toUtf8()) != value)
        throw Failure(err::InvalidCall,
                      QStringLiteral("Half a character cannot be stored in the settings file %1").arg(path));
    const Found f = find(s.content, section, key);
    // Unchanged text keeps the stored bytes, also those that are not UTF-8.
    if (f.line >= 0 && QString::fromUtf8(valueOf(s.content.lines[static_cast<size_t>(f.line)])) == value)
        return;
    Change ch {section, key, value.toUtf8()};
    apply(s.content, ch);
    s.changes.push_back(std::move(ch));
    if (g_batchDepth == 0)
        flushReported(path, s);
}

SettingsBatch::SettingsBatch() { ++g_batchDepth; }

SettingsBatch::~SettingsBatch()
{
    if (!open_)
        return;
    open_ = false;
    // Only an exception passing through gets here: the rows are still written, and a failure
    // is owed to the next write, which tells it.
    if (--g_batchDepth == 0)
        flushAll(false);
}

void SettingsBatch::commit()
{
    if (!open_)
        return;
    open_ = false;
    if (--g_batchDepth == 0)
        flushAll(true);
}

void checkSettingsStore(const QString& application)
{
    QString path;
    Store& s = loaded(application, QStringLiteral("-"), QStringLiteral("-"), path);
    if (s.damageTold || s.content.bad.empty())
        return;
    s.damageTold = true;
    const auto& bad = s.content.bad;
    QStringList told;
    for (size_t i = 0; i < bad.size() && i < 3; ++i)
        told << QStringLiteral("line %1: %2").arg(bad[i].number).arg(bad[i].why);
    if (bad.size() > 3)
        told << QStringLiteral("%1 more").arg(bad.size() - 3);
    const bool one = bad.size() == 1;
    throw Failure(err::PathFileAccess,
                  QStringLiteral("The settings file %1 has %2 (%3). %4 left out and kept as %5; every other "
                                 "setting is used and saved")
                      .arg(path, one ? QStringLiteral("a damaged line") : QStringLiteral("damaged lines"),
                           told.join(QStringLiteral("; ")), one ? QStringLiteral("It is") : QStringLiteral("They are"),
                           one ? QStringLiteral("it is") : QStringLiteral("they are")));
}

void readSettingsOnly() { g_readOnly = true; }

void forgetSettingsForTests() { stores().clear(); }

}  // namespace platform
