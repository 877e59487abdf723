/*
 * Works out which archive file a destination really means, gives rows that share an archive a
 * common key, and measures how far a zipper has got. The other functions build on archivePath, so
 * they agree on its folder and name.
 */
#include "unattended/Archives.h"

#include "pkzip/Contract.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

namespace unattended {

ArchivePath archivePath(const std::string& destination)
{
    ArchivePath a;
    a.path = destination;
    // lstat sees a dangling link as existing, so such a link gets no extension added.
    struct stat st {};
    if (::lstat(a.path.c_str(), &st) != 0 && pkzip::takesDefaultExtension(a.path))
        a.path += pkzip::kDefaultExtension;
    // Fails for an archive not made yet; the path then stays as given.
    if (char* real = ::realpath(a.path.c_str(), nullptr)) {
        a.path = real;
        std::free(real);
    }
    const size_t cut = a.path.rfind('/');
    // "a.zip" lies in ".", "/a.zip" in "/".
    a.folder = cut == std::string::npos ? "." : cut == 0 ? "/" : a.path.substr(0, cut);
    a.name = cut == std::string::npos ? a.path : a.path.substr(cut + 1);
    return a;
}

std::string archiveOf(const std::string& destination)
{
    const ArchivePath a = archivePath(destination);
    struct stat st {};
    // Without a reachable folder there is no inode, so the path itself is the key.
    if (::stat(a.folder.c_str(), &st) != 0)
        return "path:" + a.path;
    return "folder:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + a.name;
}

unsigned long long sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_size) : 0;
}

unsigned long long writtenSoFar(const std::string& destination)
{
    const ArchivePath a = archivePath(destination);
    unsigned long long total = 0;
    if (DIR* dir = ::opendir(a.folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (pkzip::isTempFileName(e->d_name, a.name))
                total += sizeOf(a.folder + "/" + e->d_name);
        ::closedir(dir);
    }
    return total;
}

}  // namespace unattended
