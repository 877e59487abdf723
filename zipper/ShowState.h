#pragma once
// Whether the zipper shows a window: only when its starter asked for one out of
// band (QUARNO_SHOW_STATE, as a start-up record would) and a display is named.
#include <string>

namespace pkzip {

enum class ShowState { None, NoActivate, Minimized };

// The show state from the environment: None when the variable is absent, not a
// number or asks for a hidden window.
ShowState showStateFromEnvironment();

// DISPLAY or WAYLAND_DISPLAY names a display (whether it answers is Qt's to find out).
bool displayNamed();

// A place in the stack of zipper windows, held until destroyed: the lowest free
// slot among lock files in `folder`; slot 0, unheld, when the folder is unusable.
class WindowSlot {
 public:
  explicit WindowSlot(const std::string& folder);
  ~WindowSlot();
  WindowSlot(const WindowSlot&) = delete;
  WindowSlot& operator=(const WindowSlot&) = delete;
  int index() const { return index_; }

  // $XDG_RUNTIME_DIR/quarno, else /tmp/quarno-<uid>.
  static std::string defaultFolder();
  static constexpr int kSlots = 64;

 private:
  int index_ = 0;
  int fd_ = -1;
};

}  // namespace pkzip
