#pragma once
// A new file that takes the place of another in one rename, so that a crash or a power cut leaves
// either the old file or the whole new one, never a part of it.
#include <string>

#include "posix/Fd.h"

namespace quarno::posix {

// Made in the folder of the file it replaces (a rename is atomic only within one file system),
// with no access for group and others, and removed unless it replaced its target.
class ReplacementFile {
public:
    enum class Naming {
        Exact,  // `name` as it is; never a file that is there already
        Unique,  // `name` followed by six characters that make it new (mkostemp)
    };
    // valid() is false when the file could not be made, with errno telling why.
    ReplacementFile(std::string dir, const std::string& name, Naming naming);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }

    // Gives the file `mode` (unless negative) and flushes it to disk: 0, or the errno of the step
    // that failed.
    int sync(int mode = -1);
    // Closes the file, which some file systems take as the moment to tell a lost write: 0 or errno.
    int close();
    // Renames the file over `target` and flushes the folder, so the rename survives a power cut
    // as well: 0, or the errno of the rename, which leaves `target` as it was.
    int replace(const std::string& target);

private:
    std::string dir_;
    std::string path_;
    Fd fd_;
    bool made_ = false;
    bool replaced_ = false;
};

}  // namespace quarno::posix
