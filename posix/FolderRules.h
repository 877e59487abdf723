#pragma once
// What a folder allows that the path itself does not tell: whether a link in it may be followed,
// and whether a file in it may be replaced.
#include <sys/stat.h>

#include <string>

namespace quarno::posix {

// The kernel's rule for protected symbolic links, applied wherever we follow a link by hand: a
// link in a sticky world-writable folder is followed only when it belongs to the caller (euid)
// or to the folder's owner. `link` is the link's path and `st` its lstat. A folder that cannot be
// read gives no reason to refuse: the kernel refuses what follows in its own words.
bool mayFollowLink(const std::string& link, const struct stat& st);

// Why no file in `dir` can be replaced by a rename (and no file left there removed), or nullptr:
// "append-only" or "immutable" from the folder's attributes (chattr +a, +i). A file system
// without such attributes never refuses here.
const char* folderForbidsReplacing(const std::string& dir);

}  // namespace quarno::posix
