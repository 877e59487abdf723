#pragma once
// Where an archive named on the command line really goes.
#include <string>

namespace pkzip {

struct Destination {
    std::string path;  // the archive, symbolic links followed
    std::string dir;  // its folder, for the lock and the temporary file
    std::string name;  // its name within that folder
};

// A name without an extension that does not exist gets ".zip"; a symbolic link is
// followed, also to a target that does not exist yet. Throws ZipError when the
// destination is a folder or its folder does not exist.
Destination resolveDestination(std::string path);

}  // namespace pkzip
