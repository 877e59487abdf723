#pragma once
#include <QString>

#include <functional>
#include <vector>

namespace platform {

// A mounted volume: what a drive is on a platform without drive letters.
struct Volume {
    QString rootPath;  // the mount point; only the root volume ends with a separator
    QString label;  // the volume's name, often empty
};

// The mounted volumes whose root is a folder, sorted by root path, each root once.
std::vector<Volume> mountedVolumes();

// The root of the listed volume that holds the path: the longest root containing it,
// after symbolic links are resolved where the path exists. "/" when none does.
QString volumeRootOf(const QString& path, const std::vector<Volume>& volumes);

// Test seam: replaces the list of mounted volumes; an empty function restores the real one.
void setVolumeSourceOverride(std::function<std::vector<Volume>()> source);

}  // namespace platform
