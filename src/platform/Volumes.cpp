/*
 * Lists the mounted folders as volumes and finds the one that holds a given path. The list comes
 * from the override when one is set, otherwise from Qt, and both go through the same sorting and
 * removal of duplicates.
 */
#include "platform/Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace platform {
namespace {
std::function<std::vector<Volume>()>& volumeOverride()
{
    static std::function<std::vector<Volume>()> source;
    return source;
}

bool contains(const QString& root, const QString& path)
{
    // The root already ends with a separator, so it needs its own test. Elsewhere the added
    // separator keeps "/mnt/a" from claiming "/mnt/ab".
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}
}  // namespace

std::vector<Volume> mountedVolumes()
{
    std::vector<Volume> out;
    if (volumeOverride()) {
        out = volumeOverride()();
    } else {
        // Bind mounts of single files (common in containers) are not drives.
        for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
            if (!s.isValid() || !QFileInfo(s.rootPath()).isDir())
                continue;
            out.push_back({QDir::cleanPath(s.rootPath()), s.name()});
        }
    }
    // Sorting puts equal roots side by side, as std::unique needs; being stable, it keeps the
    // first one listed.
    std::stable_sort(out.begin(), out.end(), [](const Volume& a, const Volume& b) { return a.rootPath < b.rootPath; });
    out.erase(
        std::unique(out.begin(), out.end(), [](const Volume& a, const Volume& b) { return a.rootPath == b.rootPath; }),
        out.end());
    return out;
}

QString volumeRootOf(const QString& path, const std::vector<Volume>& volumes)
{
    const QFileInfo info(path);
    QString p = info.exists() ? info.canonicalFilePath() : QString();
    if (p.isEmpty())
        p = QDir::cleanPath(info.absoluteFilePath());
    QString best = QStringLiteral("/");
    // With "/", "/mnt" and "/mnt/data" listed, "/mnt/data/x" gives "/mnt/data".
    for (const Volume& v : volumes)
        if (contains(v.rootPath, p) && v.rootPath.size() >= best.size())
            best = v.rootPath;
    return best;
}

void setVolumeSourceOverride(std::function<std::vector<Volume>()> source) { volumeOverride() = std::move(source); }

}  // namespace platform
