#include "window/WindowSlot.h"

#include "posix/RuntimeFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pkzip {

std::string WindowSlot::defaultFolder() { return quarno::posix::zipperMeetingFolder(); }

WindowSlot::WindowSlot(const std::string& folder)
{
    // In a shared /tmp the folder must be our own, not someone's planted link.
    if (!quarno::posix::ensurePrivateFolder(folder))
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
