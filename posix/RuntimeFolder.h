#pragma once
// The private runtime folder of this user: where the program keeps what only its own runs may reach
// (the socket a later start asks through), and what Qt is given when there is no login session.
#include "posix/LentVariable.h"

#include <string>
#include <vector>

namespace quarno::posix {

struct RuntimeFolder {
    std::string path;  // empty when no folder is this user's alone
    // Each candidate passed over for not being this user's alone ("XDG_RUNTIME_DIR (<path>)", or a path).
    std::vector<std::string> passedOver;
};

// The first of $XDG_RUNTIME_DIR, /run/user/<uid> and $TMPDIR/quarno-<uid> (made when missing) that
// is a folder this user owns, no one else may enter, and not a link.
RuntimeFolder privateRuntimeFolder();

// `path`, made 0700 when missing, when it is a folder this user owns, no one else may enter, and
// not a link: what is kept there cannot be planted or locked forever by another user.
bool ensurePrivateFolder(const std::string& path);

// Where this user's zippers meet (core tokens, window slots): "quarno" in $XDG_RUNTIME_DIR, or
// /tmp/quarno-<uid> without one. Only a folder ensurePrivateFolder accepts is used.
std::string zipperMeetingFolder();

// Qt looks for its runtime folder while its application object starts and warns when
// XDG_RUNTIME_DIR is unset, as it is without a login session (a root shell on a console, a
// container). While lent, XDG_RUNTIME_DIR names our private runtime folder; a value the user set is
// never touched. Given back, the environment is as it came, so the programs started later (the
// zipper keeps its own files by that variable) see what the user gave.
class QtRuntimeFolder {
public:
    QtRuntimeFolder();

    bool lent() const { return variable_.lent(); }
    void giveBack() { variable_.giveBack(); }

private:
    LentVariable variable_;
};

}  // namespace quarno::posix
