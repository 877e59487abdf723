#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QByteArray;
class QMimeData;

// Folders and files that come from outside the window (a file manager's drop, the command line,
// a second start) and the rows they become. Names are local paths as the file system gives them.
namespace openedPaths {

// The pattern the source browse writes for a folder: every file in it.
QString folderPattern(const QString& folder);
// The archive of a folder or file beside it: /data/reports -> /data/reports.zip, /data/a.txt ->
// /data/a.zip (a ZIP keeps its whole name: /data/b.zip -> /data/b.zip.zip).
QString archiveBeside(const QString& path);
// The archive of a folder inside it: /data/reports -> /data/reports/reports.zip.
QString archiveInside(const QString& folder);
// Whether the name ends in .zip, in any case.
bool isZipName(const QString& path);

// What a row takes from one path.
struct Row {
    QString source;
    QString destination;
};
Row rowFor(const QString& path);

// Why a path cannot go into a field as it is, or empty: it must exist and hold nothing a field
// drops (a line break); one that names an archive after itself must have a name ("/" has none).
QString problemWith(const QString& path, bool namesArchive);

// The local paths a drop carries, in its order, and for each item that is not one, a line that
// says which and why. Only text/uri-list is read; names keep every byte the URI escapes.
struct Dropped {
    QStringList paths;
    QStringList refused;
    bool any() const { return !paths.isEmpty() || !refused.isEmpty(); }
};
Dropped fromUriList(const QByteArray& uriList);
Dropped fromMimeData(const QMimeData* data);
bool carriesUris(const QMimeData* data);

// An argument as a path from the starting process's folder `cwd`: relative ones joined to it,
// "." and ".." gone (through the links the kernel would follow), a last component kept as given.
QString absoluteArgument(const QString& cwd, const QString& argument);

}  // namespace openedPaths
