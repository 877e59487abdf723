#pragma once
// Qt needs a UTF-8 character set. Where the environment names none at all, or the plain C locale
// (a container, a service, a root shell from `env -i`), Qt switches its character set to C.UTF-8
// itself, and prints four lines about it at every start. While lent, the environment names
// C.UTF-8 for the character set, the switch Qt would make, so it starts without the notice. Given
// back, the environment is as it came, so the programs started later see what the user gave. A
// locale the user chose, UTF-8 or not, and a name this system does not know are left to Qt.
#include "posix/LentVariable.h"

namespace quarno::posix {

class QtUtf8Locale {
public:
    QtUtf8Locale();

    bool lent() const { return variable_.lent(); }
    void giveBack() { variable_.giveBack(); }

private:
    LentVariable variable_;  // LC_ALL where that is set, else LC_CTYPE
};

}  // namespace quarno::posix
