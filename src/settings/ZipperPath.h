#pragma once
#include <QString>

namespace settings {

// The zipper a row starts when none is entered: PKZIP.EXE in the program's own folder.
QString defaultZipperPath();

}  // namespace settings
