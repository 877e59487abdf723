#pragma once
#include <string>
#include <vector>

namespace pkzip {

struct Options {
    enum class Action { Zip, Help, Version };
    Action action = Action::Zip;
    bool recurse = false;
    bool quiet = false;
    int level = 6;  // 0 stores, 1..9 deflate from fastest to smallest
    std::string archive;
    std::vector<std::string> specs;
};

// Parses `PKZIP.EXE [options] archive filespec...`; options end at the first
// other argument or at "--". Throws ZipError(kBadOptions) on misuse.
Options parseOptions(const std::vector<std::string>& args);

const char* usageText();

}  // namespace pkzip
