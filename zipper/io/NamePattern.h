#pragma once
// The wildcards of a file specification's last part.
#include <cstdint>
#include <string_view>
#include <vector>

namespace pkzip {

bool hasWildcard(std::string_view s);

// "*" matches any run of characters, "?" one character; a pattern ending in
// ".*" also matches what its part before ".*" matches, so "*.*" matches every name.
class NamePattern {
public:
    explicit NamePattern(std::string_view pattern);
    bool matches(std::string_view name) const;

private:
    std::vector<uint32_t> whole_, base_;  // base_: without the final ".*", when there is one
    bool hasBase_ = false;
    bool all_ = false;
};

}  // namespace pkzip
