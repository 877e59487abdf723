/*
 * Works out which file an archive path leads to before anything is written. The path first gets
 * its default extension if it needs one, then its links are followed by hand, and only the result
 * is split into folder and name. That order matters, since the name with the extension may itself
 * be a link. Failures are thrown as ZipError with the path concerned.
 */
#include "io/Destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "base/Errors.h"
#include "posix/FolderRules.h"

namespace pkzip {

namespace {

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "a.zip" lies in ".", "/a.zip" in "/" and "x/a.zip" in "x"; the result is never empty, which
    // joinTo relies on.
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinTo(const std::string& dir, const std::string& name)
{
    return dir.back() == '/' ? dir + name : dir + '/' + name;
}

// The archive a destination names: a symbolic link is followed, even to a target
// that does not exist yet, so that the link stays and its target is written. A link the
// kernel would not follow for us (a planted one) is not followed by hand either.
std::string followLinks(std::string path)
{
    // The limit ends a loop of links, which is then reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        // lstat looks at the link itself. A path that does not exist ends the search too, and
        // becomes the archive to create.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // Asked for each link in the chain, before its target is read.
        if (!quarno::posix::mayFollowLink(path, st))
            throw ZipError(kNoPermission, path,
                           "a link of another user in a shared folder (sticky, writable by all): not followed, "
                           "nothing written");
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0)
            return path;
        target.resize(static_cast<size_t>(n));
        // A relative target counts from the link's own folder, not the working one: "x/a.zip"
        // pointing to "b.zip" gives "x/b.zip".
        path = target.front() == '/' ? target : joinTo(parentOf(path), target);
    }
    throw ZipError(kError, path, "cannot resolve the archive: " + errnoText(ELOOP));
}

}  // namespace

Destination resolveDestination(std::string path)
{
    struct stat st {};
    // The path must not be empty, as its last character is read at once.
    if (path.back() == '/') {
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw ZipError(kDestIsFolder, path, "destination is a folder, not an archive");
        throw ZipError(kNoDestFolder, path, "destination folder does not exist");
    }
    // With lstat a dangling link counts as existing, so its name is kept and the link is followed.
    if (::lstat(path.c_str(), &st) != 0 && takesDefaultExtension(path))
        path += kDefaultExtension;
    path = followLinks(path);
    // Checked again because a link's target may end in a slash, which would leave the name below
    // empty.
    if (path.back() == '/') {
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw ZipError(kDestIsFolder, path, "destination is a folder, not an archive");
        throw ZipError(kNoDestFolder, path, "destination folder does not exist");
    }
    const size_t slash = path.rfind('/');
    Destination d;
    d.path = path;
    d.dir = parentOf(path);
    d.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw ZipError(kDestIsFolder, path, "destination is a folder, not an archive");
    if (::stat(d.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw ZipError(kNoDestFolder, d.dir, "destination folder does not exist");
    return d;
}

}  // namespace pkzip
