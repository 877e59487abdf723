#include "platform/SettingsStore.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <QStandardPaths>

#include <utility>
#include <vector>

namespace platform {
namespace {

struct Entry {
    QString key;
    QString value;
};
struct Section {
    QString name;
    std::vector<Entry> entries;
};
using Store = std::vector<Section>;

// Values may hold any text; line breaks and backslashes are escaped so one entry stays one line.
QString escapeValue(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (const QChar c : v) {
        if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
        else out += c;
    }
    return out;
}

QString unescapeValue(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v.at(++i);
            out += n == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                 : n == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                                         : n;
        } else {
            out += c;
        }
    }
    return out;
}

Store readStore(const QString& path)
{
    Store store;
    QFile file(path);
    if (!file.exists())
        return store;
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(err::PermissionDenied,
                      QStringLiteral("Cannot read the settings file %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(err::DeviceIO,
                      QStringLiteral("Cannot read the settings file %1: %2").arg(path, file.errorString()));
    const QString text = QString::fromUtf8(bytes);
    int lineNo = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        ++lineNo;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            store.push_back({trimmed.mid(1, trimmed.size() - 2).toString(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || store.empty())
            throw Failure(err::PathFileAccess,
                          QStringLiteral("The settings file %1 is damaged at line %2").arg(path).arg(lineNo));
        store.back().entries.push_back({line.left(eq).toString(), unescapeValue(line.mid(eq + 1).toString())});
    }
    return store;
}

void writeStore(const QString& path, const Store& store)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw Failure(err::PathNotFound, QStringLiteral("Cannot create the settings folder %1").arg(dir));
    QByteArray out;
    for (const Section& s : store) {
        if (!out.isEmpty())
            out += '\n';
        out += '[' + s.name.toUtf8() + "]\n";
        for (const Entry& e : s.entries)
            out += e.key.toUtf8() + '=' + escapeValue(e.value).toUtf8() + '\n';
    }
    // Written beside the old file and renamed over it, so a crash never leaves half a store.
    // No fsync: a zip writes the store each time, and twenty rows must start at once.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    file.setAutoRemove(true);
    if (!file.open())
        throw Failure(err::PermissionDenied,
                      QStringLiteral("Cannot write the settings file %1: %2").arg(path, file.errorString()));
    if (file.write(out) != out.size() || !file.flush())
        throw Failure(err::DeviceIO,
                      QStringLiteral("Cannot write the settings file %1: %2").arg(path, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        throw failureFromErrno(errno, QStringLiteral("Cannot write the settings file %1").arg(path));
    file.setAutoRemove(false);
}

void checkName(const QString& what, const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r'))
        || (what == QLatin1String("key") && name.contains(QLatin1Char('=')))
        || (what == QLatin1String("section") && name.contains(QLatin1Char(']'))))
        throw Failure(err::InvalidCall, QStringLiteral("Invalid settings %1 name \"%2\"").arg(what, name));
}

}  // namespace

QString settingsFilePath(const QString& application)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QLatin1Char('/') + application + QLatin1Char('/') + application + QStringLiteral(".ini");
}

QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    checkName(QStringLiteral("application"), application);
    checkName(QStringLiteral("section"), section);
    checkName(QStringLiteral("key"), key);
    const Store store = readStore(settingsFilePath(application));
    for (const Section& s : store) {
        if (s.name != section)
            continue;
        for (const Entry& e : s.entries)
            if (e.key == key)
                return e.value;
    }
    return defaultValue;
}

void SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value)
{
    checkName(QStringLiteral("application"), application);
    checkName(QStringLiteral("section"), section);
    checkName(QStringLiteral("key"), key);
    const QString path = settingsFilePath(application);
    Store store = readStore(path);
    Section* target = nullptr;
    for (Section& s : store) {
        if (s.name == section) {
            target = &s;
            break;
        }
    }
    if (!target) {
        store.push_back({section, {}});
        target = &store.back();
    }
    bool found = false;
    for (Entry& e : target->entries) {
        if (e.key == key) {
            if (found)
                continue;
            // The store already says this: rewriting it would change nothing but cost a flush.
            if (e.value == value && QFileInfo::exists(path))
                return;
            e.value = value;
            found = true;
        }
    }
    if (!found)
        target->entries.push_back({key, value});
    writeStore(path, store);
}

}  // namespace platform
