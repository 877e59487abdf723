/*
 * Finds a folder that only this user can enter by testing candidates in a fixed order, the first
 * that passes winning. privateFolder is the one test behind every choice, and QtRuntimeFolder
 * lends the winner to Qt through the environment. zipperMeetingFolder only builds a path: it
 * neither makes nor tests the folder.
 */
#include "posix/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace quarno::posix {

namespace {

bool privateFolder(const std::string& dir)
{
    struct stat st {};
    // lstat looks at the path itself, so a link to a good folder fails S_ISDIR. The mode must be
    // exactly 0700: 0750 fails, and so does 0500.
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 0777) == 0700;
}

std::string variable(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace

bool ensurePrivateFolder(const std::string& path)
{
    // A failed mkdir is no verdict, as the folder may be there already. One that is there keeps
    // its mode, so 0755 is refused below, not tightened.
    if (::mkdir(path.c_str(), 0700) == 0)
        ::chmod(path.c_str(), 0700);  // whatever the umask took away
    return privateFolder(path);
}

std::string zipperMeetingFolder()
{
    const std::string xdg = variable("XDG_RUNTIME_DIR");
    if (!xdg.empty())
        return xdg + "/quarno";
    return "/tmp/quarno-" + std::to_string(::geteuid());
}

RuntimeFolder privateRuntimeFolder()
{
    RuntimeFolder found;
    const std::string uid = std::to_string(::geteuid());
    const std::string xdg = variable("XDG_RUNTIME_DIR");
    if (!xdg.empty()) {
        if (xdg.front() == '/' && privateFolder(xdg)) {
            found.path = xdg;
            return found;
        }
        found.passedOver.push_back("XDG_RUNTIME_DIR (" + xdg + ")");
    }
    const std::string runUser = "/run/user/" + uid;
    if (privateFolder(runUser)) {
        found.path = runUser;
        return found;
    }
    std::string base = variable("TMPDIR");
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty() || base.front() != '/')
        base = "/tmp";
    // "/var/tmp//" has become "/var/tmp" by now; a bare "/" is emptied here, so the result is
    // "/quarno-1000" and not "//quarno-1000".
    const std::string tmp = (base == "/" ? std::string() : base) + "/quarno-" + uid;
    if (ensurePrivateFolder(tmp))
        found.path = tmp;
    else
        found.passedOver.push_back(tmp);
    return found;
}

QtRuntimeFolder::QtRuntimeFolder()
{
    // Set, but to nothing, is unset to Qt too.
    const char* own = std::getenv("XDG_RUNTIME_DIR");
    if (own && *own)
        return;
    const RuntimeFolder folder = privateRuntimeFolder();
    if (folder.path.empty())
        return;  // Qt's own fallback, and its warning, are all there is
    variable_.lend("XDG_RUNTIME_DIR", folder.path);
}

}  // namespace quarno::posix
