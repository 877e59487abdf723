#pragma once
#include <string>

namespace unattended {

// The archive a destination names, as the zipper takes it: the ".zip" default, links followed.
struct ArchivePath {
    std::string path, folder, name;
};
ArchivePath archivePath(const std::string& destination);

// Rows whose destinations reach one archive get the same text: the folder by device and
// inode (links and bind mounts alike) and the name the zipper will use.
std::string archiveOf(const std::string& destination);

// The size of a regular file, or 0.
unsigned long long sizeOf(const std::string& path);

// What a running zipper has written so far: the temporary file it fills beside the archive,
// known by the name rule the zipper uses.
unsigned long long writtenSoFar(const std::string& destination);

}  // namespace unattended
