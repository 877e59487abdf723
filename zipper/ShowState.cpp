/*
 * Decides from the environment and the arguments whether a run gets a window, switches the process
 * to the window program, and claims a place in the stack of windows. Trouble on the way is not
 * reported as an error: it means no window, a return to the caller, or slot 0.
 */
#include "ShowState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Errors.h"
#include "Options.h"

namespace pkzip {

ShowState showStateFromEnvironment() {
  const char* v = std::getenv("QUARNO_SHOW_STATE");
  if (!v || !*v) return ShowState::None;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  // The whole value must be a number: "7x" stops at the x and counts as no request.
  if (*end != '\0' || n <= 0 || n > 11) return ShowState::None;  // 0 asks for a hidden window
  if (n == 2 || n == 6 || n == 7) return ShowState::Minimized;
  // Every other state is shown without activating: the zipper never takes the focus.
  return ShowState::NoActivate;
}

bool displayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

bool windowWanted(const std::vector<std::string>& args) {
  if (showStateFromEnvironment() == ShowState::None || !displayNamed()) return false;
  try {
    // The options are parsed only to learn the action. Bad ones give false here, so the command
    // line gets to report them.
    return parseOptions(args).action == Options::Action::Zip;
  } catch (const ZipError&) {
    return false;
  }
}

// Returns only if the program could not be started; on success the process image is replaced and
// keeps its arguments.
void execWindowProgram(char** argv) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir;
  if (n > 0) {
    // readlink adds no terminating null, so the length must come from its result.
    dir.assign(self, static_cast<size_t>(n));
  } else if (argv[0] && std::string(argv[0]).find('/') != std::string::npos) {
    dir = argv[0];
  } else {
    return;
  }
  // Keeps the last slash: "/opt/q/tool" becomes "/opt/q/".
  dir.erase(dir.rfind('/') + 1);
  const std::string program = dir + kWindowProgram;
  ::execv(program.c_str(), argv);
}

std::string WindowSlot::defaultFolder() {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  if (rt && *rt) return std::string(rt) + "/quarno";
  return "/tmp/quarno-" + std::to_string(::getuid());
}

WindowSlot::WindowSlot(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  struct stat st {};
  // In a shared /tmp the folder must be our own, not someone's planted link.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  // With slots 0 and 1 locked by others the result is 2; with all of them taken the index stays 0
  // without a lock.
  for (int i = 0; i < kSlots; ++i) {
    const std::string file = folder + "/pkzip-window-" + std::to_string(i);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    // The lock goes with the process, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      index_ = i;
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

WindowSlot::~WindowSlot() {
  // Closing releases the lock, while the file stays for the next window to use.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace pkzip
