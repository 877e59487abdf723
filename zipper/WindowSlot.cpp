#include "WindowSlot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pkzip {

std::string WindowSlot::defaultFolder()
{
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    if (rt && *rt)
        return std::string(rt) + "/quarno";
    return "/tmp/quarno-" + std::to_string(::getuid());
}

WindowSlot::WindowSlot(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat st {};
    // In a shared /tmp the folder must be our own, not someone's planted link.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    for (int i = 0; i < kSlots; ++i) {
        const std::string file = folder + "/pkzip-window-" + std::to_string(i);
        Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd.valid())
            continue;
        // The lock goes with the process, however it ends.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            index_ = i;
            fd_ = std::move(fd);
            return;
        }
    }
}

}  // namespace pkzip
