#include "window/WindowSlot.h"

#include "posix/RuntimeFolder.h"

#include <utility>

namespace pkzip {

std::string WindowSlot::defaultFolder() { return quarno::posix::zipperMeetingFolder(); }

WindowSlot::WindowSlot(const std::string& folder)
{
    // In a shared /tmp the folder must be our own, not someone's planted link.
    if (!quarno::posix::ensurePrivateFolder(folder))
        return;
    for (int i = 0; i < kSlots; ++i) {
        const std::string file = folder + "/pkzip-window-" + std::to_string(i);
        quarno::posix::LockFile lock(file);
        // The lock goes with the process, however it ends.
        if (lock.valid() && lock.tryLock()) {
            index_ = i;
            lock_ = std::move(lock);
            return;
        }
    }
}

}  // namespace pkzip
