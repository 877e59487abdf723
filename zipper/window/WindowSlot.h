#pragma once
// Where a zipper's window stands among those of zippers running at once.
#include <string>

#include "posix/LockFile.h"

namespace pkzip {

// A place in the stack of zipper windows, held until destroyed: the lowest free
// slot among lock files in `folder`; slot 0, unheld, when the folder is unusable.
class WindowSlot {
public:
    explicit WindowSlot(const std::string& folder);
    WindowSlot(const WindowSlot&) = delete;
    WindowSlot& operator=(const WindowSlot&) = delete;
    int index() const { return index_; }

    // $XDG_RUNTIME_DIR/quarno, else /tmp/quarno-<uid>.
    static std::string defaultFolder();
    static constexpr int kSlots = 64;

private:
    int index_ = 0;
    quarno::posix::LockFile lock_;
};

}  // namespace pkzip
