#include "settings/SettingsStore.h"

#include "platform/Failure.h"
#include "settings/IniDocument.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace settings {

using platform::Failure;
using platform::failureFromErrno;
namespace err = platform::err;
namespace {

// A store as this run holds it: read on first use, written at each change or at a batch's end.
struct Store {
    bool failed = false;
    int32_t failureCode = 0;
    QString failureText;
    IniDocument content;
    FileStamp stamp;
    std::vector<SettingsChange> changes;  // made since the last write, oldest first
    bool damageTold = false;
    // The write failure told last; the same failure again is counted, not told, until a write
    // succeeds or a batch's commit tells the count.
    QString toldWriteFailure;
    int untoldWriteFailures = 0;
    // A failure that a batch's destructor could not tell: the next write tells it.
    bool writeFailureOwed = false;
    // This run cannot save the store: changes stay in memory.
    bool unsaved = false;
};

}  // namespace

struct SettingsCache {
    std::map<QString, Store> stores;
};

namespace {

std::map<QString, Store>& stores() { return SettingsState::current().cache->stores; }
int& batchDepth() { return SettingsState::current().batchDepth; }
bool readOnly() { return SettingsState::current().readOnly; }

void flush(const QString& path, Store& s)
{
    if (s.unsaved)
        s.changes.clear();
    if (s.changes.empty())
        return;
    writeSettingsFile(path, s.content, s.stamp, s.changes);
    s.changes.clear();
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

// Why no save of the store at `path` can succeed for this user, or an empty text.
QString whyUnsavable(const QString& path)
{
    QString target;
    try {
        target = settingsLinkTarget(path);
    } catch (const Failure&) {  // a loop of links: each write tells it
        return {};
    }
    const auto errnoText = [](int e) { return QString::fromLocal8Bit(std::strerror(e)); };
    const QByteArray file = QFile::encodeName(target);
    struct stat st {};
    if (::stat(file.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        if ((st.st_mode & 0222) == 0)
            return QStringLiteral("the settings file %1 is read-only").arg(target);
        if (::faccessat(AT_FDCWD, file.constData(), W_OK, AT_EACCESS) != 0)
            return QStringLiteral("the settings file %1 may not be written (%2)").arg(target, errnoText(errno));
    }
    // The new file is made in the store's folder; a missing folder is made in the nearest that exists.
    QString dir = QFileInfo(target).absolutePath();
    QString missing;
    while (!QFileInfo::exists(dir) && dir != QLatin1String("/")) {
        missing = dir;
        dir = QFileInfo(dir).absolutePath();
    }
    if (::faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    const int e = errno;
    if (missing.isEmpty())
        return QStringLiteral("the settings folder %1 may not be written (%2)").arg(dir, errnoText(e));
    return QStringLiteral("the settings folder %1 does not exist and cannot be made in %2 (%3)")
        .arg(missing, dir, errnoText(e));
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
        if (!readOnly())
            removeStaleSaveCopies(path);
        try {
            s.content = readSettingsFile(path, s.stamp);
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
        path = settingsLinkTarget(path);
    } catch (const Failure&) {  // a loop of links, or one not followed: its own name is all it has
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
    const std::optional<QByteArray> value = s.content.value(section, key);
    return value ? QString::fromUtf8(*value) : defaultValue;
}

void SaveSetting(const QString& application, const QString& section, const QString& key, const QString& value)
{
    QString path;
    Store& s = loaded(application, section, key, path);
    if (readOnly())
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
    // Unchanged text keeps the stored bytes, also those that are not UTF-8.
    if (const std::optional<QByteArray> stored = s.content.value(section, key);
        stored && QString::fromUtf8(*stored) == value)
        return;
    QByteArray bytes = value.toUtf8();
    s.content.set(section, key, bytes);
    s.changes.push_back({section, key, std::move(bytes)});
    if (batchDepth() == 0)
        flushReported(path, s);
}

SettingsBatch::SettingsBatch() { ++batchDepth(); }

SettingsBatch::~SettingsBatch()
{
    if (!open_)
        return;
    open_ = false;
    // Only an exception passing through gets here: the rows are still written, and a failure
    // is owed to the next write, which tells it.
    if (--batchDepth() == 0)
        flushAll(false);
}

void SettingsBatch::commit()
{
    if (!open_)
        return;
    open_ = false;
    if (--batchDepth() == 0)
        flushAll(true);
}

void checkSettingsStore(const QString& application)
{
    QString path;
    Store& s = loaded(application, QStringLiteral("-"), QStringLiteral("-"), path);
    const auto& bad = s.content.badLines();
    if (s.damageTold || bad.empty())
        return;
    s.damageTold = true;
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

QString checkSettingsSavable(const QString& application)
{
    if (readOnly())
        return {};
    QString path;
    Store* s = nullptr;
    try {
        s = &loaded(application, QStringLiteral("-"), QStringLiteral("-"), path);
    } catch (const Failure&) {
        return {};
    }
    if (s->unsaved)
        return {};
    QString why = whyUnsavable(path);
    s->unsaved = !why.isEmpty();
    return why;
}

void readSettingsOnly() { SettingsState::current().readOnly = true; }

SettingsState::SettingsState() : cache(std::make_unique<SettingsCache>()) {}
SettingsState::~SettingsState() = default;

}  // namespace settings
