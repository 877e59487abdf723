#pragma once
// A new file that takes the place of another in one rename, so that a crash or a power cut leaves
// either the old file or the whole new one, never a part of it.
#include <sys/types.h>

#include <string>

#include "posix/Fd.h"

namespace quarno::posix {

// Made in the folder of the file it replaces (a rename is atomic only within one file system),
// never through a link and never over a file that is there, and removed unless it replaced its
// target.
class ReplacementFile {
public:
    enum class Naming {
        Exact,  // `name` as it is; never a file that is there already
        Unique,  // `name` followed by six letters or digits that make it new
    };
    // Created with `mode`, less the umask or as the folder's default ACL has it: 0600 for a file
    // that takes over another's rights, 0666 for a new one, which gets what its folder hands down.
    // valid() is false when the file could not be made, with errno telling why.
    ReplacementFile(std::string dir, const std::string& name, Naming naming, mode_t mode = 0600);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    // Flushes the file to disk: 0, or errno.
    int sync();
    // Closes the file, which some file systems take as the moment to tell a lost write: 0 or errno.
    int close();
    // Renames the file over `target` and flushes the folder, so the rename survives a power cut
    // as well: 0, or an errno. Before replaced() it is the rename's, which leaves `target` as it
    // was; after, the folder's flush failed: `target` is the new file, perhaps not after a power cut.
    int replace(const std::string& target);
    bool replaced() const { return replaced_; }

private:
    std::string dir_;
    std::string path_;
    Fd fd_;
    bool made_ = false;
    bool replaced_ = false;
};

}  // namespace quarno::posix
