#pragma once
// What a file we replace hands on to its successor: owner, group, mode, access ACL and extended
// attributes. Shared by the zipper (archives) and the program (its settings file), so a file
// shared with other users keeps exactly the access it had.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace quarno::posix {

struct FileMetadata {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;  // permission bits, st_mode & 07777
    // The access ACL (system.posix_acl_access) and every user.* extended attribute, name -> value;
    // read by root, every trusted.* and security.* one too.
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Reads them from an open file. Returns 0 or an errno value.
int readMetadata(int fd, FileMetadata& out);

// Gives `fd`, a new file of ours still empty (created 0600), the metadata of the file it will
// replace, each part only where the new file differs: owner and group where permitted; where the
// owner cannot be set, our owner with the old group, provided the old owner keeps every right it
// had (root always does); then the mode, the ACL and the attributes (an ACL inherited from the
// folder's default ACL goes when the old file had none). What the file system cannot hold at all
// (it answers ENOSYS or EOPNOTSUPP, or gives every file an owner of its own and refuses a chmod)
// is passed over, as on FAT, exFAT or NTFS every file shows the same owner and mode anyway.
// Returns "" on success, else a short reason, and the file is back to its first mode without
// the attributes set here. Where the file system holds rights, it never gives a group or others
// more than the old file gave them.
std::string applyMetadata(int fd, const FileMetadata& m);

}  // namespace quarno::posix
