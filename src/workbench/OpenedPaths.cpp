/*
 * Turns text from outside, a drop's URI list or a command-line argument, into local paths, and
 * derives a row's source and destination from a path. A drop runs through fromMimeData and
 * fromUriList to decodeItem, which yields a path or a reason for refusing it; an argument runs
 * through absoluteArgument instead. Nothing is kept between calls, but several functions ask the
 * file system, so the same path can give another result once the disk has changed.
 */
#include "workbench/OpenedPaths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QStringDecoder>
#include <QSysInfo>

namespace openedPaths {
namespace {

const QString kUriList = QStringLiteral("text/uri-list");

QString nameOf(const QString& path)
{
    QString p = path;
    // Trailing slashes go first, so "/data/reports/" gives "reports"; a lone "/" stays and gives
    // an empty name, which problemWith relies on.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentOf(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype cut = p.lastIndexOf(QLatin1Char('/'));
    // For "/data" the cut is 0, and the parent must come out as "/" rather than as an empty text.
    return cut <= 0 ? QStringLiteral("/") : p.left(cut);
}

QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The item as the user would recognise it in a message: the URI as it came, but readable.
QString shownUri(const QByteArray& uri)
{
    QString s = QString::fromUtf8(uri);
    // Control characters become U+FFFD, so an odd URI cannot break the message into lines.
    for (QChar& c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar(0xfffd);
    return s;
}

bool isLocalHost(const QByteArray& host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    return QString::fromUtf8(host).compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// One item of the list: the local path it names, or why it names none.
bool decodeItem(const QByteArray& uri, QString& path, QString& why)
{
    const qsizetype colon = uri.indexOf(':');
    const QByteArray scheme = colon > 0 ? uri.left(colon).toLower() : QByteArray();
    if (scheme != "file") {
        why = QStringLiteral("%1 is not a folder or file of this computer").arg(shownUri(uri));
        return false;
    }
    QByteArray rest = uri.mid(colon + 1);
    if (rest.startsWith("//")) {
        // The search starts behind the two slashes: "///data" finds the slash at 2 and an empty
        // host, "//host/data" finds it at 6 and the host "host".
        const qsizetype slash = rest.indexOf('/', 2);
        const QByteArray host = slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2);
        if (!isLocalHost(host)) {
            why = QStringLiteral("%1 is on another computer").arg(shownUri(uri));
            return false;
        }
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    // Tested before the escapes are decoded: a bare '?' or '#' would start a query or fragment,
    // while a name that holds one brings it as %3F or %23 and passes.
    if (!rest.startsWith('/') || rest.contains('?') || rest.contains('#')) {
        why = QStringLiteral("%1 is not the address of a folder or file").arg(shownUri(uri));
        return false;
    }
    // Every escape is one byte of the name, whatever the characters it makes up.
    QByteArray bytes;
    bytes.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            bytes += rest[i];
            continue;
        }
        // Both digits must lie within the text, so a trailing "%4" is refused; lo is read only
        // once hi is valid. "%41" gives 4 * 16 + 1 = 65, an 'A', and "%00" is refused because a
        // path cannot hold a NUL.
        const int hi = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int lo = hi >= 0 ? hexValue(rest[i + 2]) : -1;
        if (lo < 0 || (hi == 0 && lo == 0)) {
            why = QStringLiteral("%1 is not the address of a folder or file").arg(shownUri(uri));
            return false;
        }
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    path = utf8.decode(bytes);
    // The decoder does its work when its result is assigned to path, so the error can be asked for
    // only afterwards. On refusal path may already be written, and the caller must not use it.
    if (utf8.hasError()) {
        why = QStringLiteral("%1: its name is not UTF-8, which Quarno's fields cannot hold").arg(shownUri(uri));
        return false;
    }
    return true;
}

}  // namespace

QString folderPattern(const QString& folder) { return joined(folder, QStringLiteral("*.*")); }

bool isZipName(const QString& path) { return path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive); }

QString archiveBeside(const QString& path)
{
    QString name = nameOf(path);
    // Only a file loses its last suffix: a folder "v1.2" becomes "v1.2.zip", a file "a.tar.gz"
    // becomes "a.tar.zip". A dot in front is part of the name, so ".profile" becomes
    // ".profile.zip".
    if (!QFileInfo(path).isDir() && !isZipName(name)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot > 0)
            name.truncate(dot);
    }
    return joined(parentOf(path), name + QStringLiteral(".zip"));
}

QString archiveInside(const QString& folder) { return joined(folder, nameOf(folder) + QStringLiteral(".zip")); }

Row rowFor(const QString& path)
{
    if (QFileInfo(path).isDir())
        return {folderPattern(path), archiveBeside(path)};
    return {path, archiveBeside(path)};
}

QString problemWith(const QString& path, bool namesArchive)
{
    for (const QChar c : path)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0))
            return QStringLiteral("%1: its name holds a line break, which Quarno's fields cannot hold")
                .arg(QString(path).replace(QLatin1Char('\n'), QChar(0xfffd)).replace(QLatin1Char('\r'), QChar(0xfffd)));
    // The check follows links, so a link whose target is gone counts as not existing.
    if (!QFileInfo::exists(path))
        return QStringLiteral("%1 is not an existing folder or file").arg(path);
    if (namesArchive && nameOf(path).isEmpty())
        return QStringLiteral("%1 has no name to give its archive").arg(path);
    return {};
}

Dropped fromUriList(const QByteArray& uriList)
{
    Dropped d;
    for (QByteArray line : uriList.split('\n')) {
        // Lines may end in CR LF or in LF alone; a CR left on would become part of the name.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QString path, why;
        if (decodeItem(line, path, why))
            d.paths << path;
        else
            d.refused << why;
    }
    return d;
}

bool carriesUris(const QMimeData* data) { return data && data->hasFormat(kUriList); }

Dropped fromMimeData(const QMimeData* data)
{
    return carriesUris(data) ? fromUriList(data->data(kUriList)) : Dropped {};
}

QString absoluteArgument(const QString& cwd, const QString& argument)
{
    QString path = argument.startsWith(QLatin1Char('/')) ? argument : joined(cwd, argument);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString name = nameOf(path);
    // A path without dots or doubled slashes returns as it is, so links in it keep the names the
    // user gave.
    const bool dots = path.contains(QStringLiteral("/./")) || path.contains(QStringLiteral("/../"))
        || name == QLatin1String(".") || name == QLatin1String("..") || path.contains(QStringLiteral("//"));
    if (!dots)
        return path;
    // ".." goes up from where a link leads, as the kernel goes.
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        // The canonical path is empty when nothing exists there; cleanPath then removes the dots
        // by text alone.
        const QString real = QFileInfo(path).canonicalFilePath();
        return real.isEmpty() ? QDir::cleanPath(path) : real;
    }
    // Only the parent is resolved, so a last component that is a link keeps its own name. From
    // /home/u, "../b" is joined to "/home/u/../b"; its parent resolves to "/home", giving
    // "/home/b" if no links are involved.
    const QString folder = QFileInfo(parentOf(path)).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(path) : joined(folder, name);
}

}  // namespace openedPaths
