#include "FileMetadata.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace quarno::posix {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Trusted and security attributes can be set only with privileges: root carries them too.
bool carried(const std::string& name)
{
    if (name == kAccessAcl || startsWith(name, "user."))
        return true;
    return ::geteuid() == 0 && (startsWith(name, "trusted.") || startsWith(name, "security."));
}

// What a file system answers for what it cannot hold at all (FAT, exFAT, NTFS and many shares
// through FUSE or the kernel).
bool notHeld(int error) { return error == ENOSYS || error == EOPNOTSUPP; }

// Reads a list or a value whose size may change between the two calls.
template <typename Call>
int readGrowing(std::string& out, Call call)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return errno;
        out.assign(static_cast<size_t>(size), '\0');
        if (size == 0)
            return 0;
        const ssize_t got = call(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<size_t>(got));
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
    return ERANGE;
}

// Whether `fd` has the attribute `name`, and its value.
bool attributeOf(int fd, const std::string& name, std::string& value)
{
    return readGrowing(value, [fd, &name](char* b, size_t n) { return ::fgetxattr(fd, name.c_str(), b, n); }) == 0;
}

std::string userName(uid_t uid)
{
    std::vector<char> buf(16384);
    passwd pw {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string groupName(gid_t gid)
{
    std::vector<char> buf(16384);
    group gr {};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

std::vector<gid_t> groupsOf(uid_t uid)
{
    std::vector<char> buf(16384);
    passwd pw {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return {};
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return {found->pw_gid};
    }
    groups.resize(static_cast<size_t>(count));
    return groups;
}

bool member(const std::vector<gid_t>& groups, gid_t gid)
{
    for (gid_t g : groups)
        if (g == gid)
            return true;
    return false;
}

// The rights (rwx as 0-7) that `who` has on a file owned by `owner` and `gid` with `mode` and the
// raw access ACL `acl` (empty when the mode says it all), as the kernel's access check grants them.
unsigned rightsOf(uid_t who, uid_t owner, gid_t gid, mode_t mode, const std::string& acl)
{
    if (who == owner)
        return (mode >> 6) & 7;
    const std::vector<gid_t> groups = groupsOf(who);
    if (acl.size() < 4)
        return member(groups, gid) ? (mode >> 3) & 7 : mode & 7;
    // Version, then entries of tag (16 bits), rights (16 bits) and id (32 bits), little-endian.
    enum : uint16_t { kUserObj = 1, kUser = 2, kGroupObj = 4, kGroup = 8, kMask = 16, kOther = 32 };
    unsigned mask = 7, other = 0, named = 0, grouped = 0;
    bool namedHit = false, groupHit = false;
    for (size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const auto* p = reinterpret_cast<const unsigned char*>(acl.data() + at);
        const uint16_t tag = static_cast<uint16_t>(p[0] | p[1] << 8);
        const unsigned perm = (p[2] | p[3] << 8) & 7u;
        const uint32_t id = static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24);
        if (tag == kUser && id == who) {
            named = perm;
            namedHit = true;
        } else if ((tag == kGroupObj && member(groups, gid)) || (tag == kGroup && member(groups, id))) {
            grouped |= perm;
            groupHit = true;
        } else if (tag == kMask) {
            mask = perm;
        } else if (tag == kOther) {
            other = perm;
        }
    }
    if (namedHit)
        return named & mask;
    if (groupHit)
        return grouped & mask;
    return other;
}

std::string reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

int readMetadata(int fd, FileMetadata& out)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    out = FileMetadata {};
    out.uid = st.st_uid;
    out.gid = st.st_gid;
    out.mode = st.st_mode & 07777;
    std::string names;
    if (int e = readGrowing(names, [fd](char* b, size_t n) { return ::flistxattr(fd, b, n); })) {
        // A file system without attributes has nothing to hand on.
        return notHeld(e) ? 0 : e;
    }
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (!carried(name))
            continue;
        std::string value;
        if (int e
            = readGrowing(value, [fd, &name](char* b, size_t n) { return ::fgetxattr(fd, name.c_str(), b, n); })) {
            if (e == ENODATA)  // removed meanwhile
                continue;
            return e;
        }
        out.attributes.emplace_back(name, std::move(value));
    }
    return 0;
}

std::string applyMetadata(int fd, const FileMetadata& m)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return reason("cannot read the new file's owner", errno);
    const mode_t firstMode = st.st_mode & 07777;
    // A file we have just made that is not ours has the owner the file system gives every file.
    const bool ownersOfItsOwn = st.st_uid != ::geteuid();
    std::vector<std::string> added;
    auto undo = [fd, firstMode, &added](std::string why) {
        for (const std::string& name : added)
            ::fremovexattr(fd, name.c_str());
        struct stat now {};
        if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != firstMode)
            ::fchmod(fd, firstMode);
        return why;
    };
    if ((st.st_uid != m.uid || st.st_gid != m.gid) && ::fchown(fd, m.uid, m.gid) != 0 && !notHeld(errno)) {
        if (errno != EPERM)
            return undo(reason("cannot keep the owner '" + userName(m.uid) + "' of the file", errno));
        if (st.st_gid != m.gid && ::fchown(fd, static_cast<uid_t>(-1), m.gid) != 0 && !notHeld(errno))
            return undo(reason("cannot keep the group '" + groupName(m.gid) + "' of the file", errno));
        // The file becomes ours: the old owner must keep through group, ACL or others all it had.
        // Root keeps every right whatever the file says.
        std::string acl;
        for (const auto& [name, value] : m.attributes)
            if (name == kAccessAcl)
                acl = value;
        const unsigned had = (m.mode >> 6) & 7;
        if (m.uid != 0 && st.st_uid != m.uid && (had & ~rightsOf(m.uid, st.st_uid, m.gid, m.mode, acl)) != 0)
            return undo(reason("cannot keep the owner '" + userName(m.uid) + "' of the file", EPERM));
    }
    if (::fstat(fd, &st) != 0)
        return undo(reason("cannot read the new file's owner", errno));
    if ((st.st_mode & 07777) != m.mode && ::fchmod(fd, m.mode) != 0 && !notHeld(errno)
        && !(errno == EPERM && ownersOfItsOwn))
        return undo(reason("cannot keep the mode of the file", errno));
    // An ACL inherited from the folder's default ACL is no part of the old file's rights.
    bool hadAcl = false;
    for (const auto& [name, value] : m.attributes)
        hadAcl = hadAcl || name == kAccessAcl;
    std::string current;
    if (!hadAcl && attributeOf(fd, kAccessAcl, current) && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA
        && !notHeld(errno))
        return undo(reason("cannot keep the access control list of the file", errno));
    for (const auto& [name, value] : m.attributes) {
        if (attributeOf(fd, name, current) && current == value)
            continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            const int e = errno;
            return undo(reason(name == kAccessAcl ? "cannot keep the access control list of the file"
                                                  : "cannot keep the attribute '" + name + "' of the file",
                               e));
        }
        added.push_back(name);
    }
    return {};
}

}  // namespace quarno::posix
