/*
 * Answers both questions from the folder's own metadata: its mode and owner for links, its inode
 * flags for replacing. Where that metadata cannot be read, neither function objects.
 */
#include "posix/FolderRules.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "posix/Fd.h"

namespace quarno::posix {

bool mayFollowLink(const std::string& link, const struct stat& st)
{
    if (!S_ISLNK(st.st_mode) || st.st_uid == ::geteuid())
        return true;
    const size_t slash = link.rfind('/');
    // "a" gives ".", "/a" gives "/", and "/tmp/a" gives "/tmp".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : link.substr(0, slash);
    struct stat folder {};
    if (::stat(dir.c_str(), &folder) != 0)
        return true;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || st.st_uid == folder.st_uid;
}

const char* folderForbidsReplacing(const std::string& dir)
{
    const Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    if (!folder.valid() || ::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return nullptr;
    // Tested first, so a folder with both flags is reported as immutable.
    if (flags & FS_IMMUTABLE_FL)
        return "immutable";
    if (flags & FS_APPEND_FL)
        return "append-only";
    return nullptr;
}

}  // namespace quarno::posix
