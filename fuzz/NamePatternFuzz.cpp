// libFuzzer target: a file specification's last part against a file name. NamePattern must
// never crash, and on ASCII it must agree with the plainest reading of the rule, a table of
// which prefix of the pattern matches which prefix of the name.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "io/NamePattern.h"

namespace {

bool reference(std::string_view p, std::string_view s)
{
    // at[j]: the first i pattern characters match the first j name characters.
    std::vector<char> at(s.size() + 1, 0), next(s.size() + 1, 0);
    at[0] = 1;
    for (const char c : p) {
        next.assign(s.size() + 1, 0);
        for (size_t j = 0; j <= s.size(); ++j) {
            if (c == '*')
                next[j] = static_cast<char>(at[j] || (j > 0 && next[j - 1]));
            else if (j > 0 && at[j - 1] && (c == '?' || c == s[j - 1]))
                next[j] = 1;
        }
        at.swap(next);
    }
    return at[s.size()];
}

bool ascii(std::string_view s)
{
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = std::min<size_t>(data[0], all.size());
    const std::string_view pattern = all.substr(0, cut), name = all.substr(cut);
    const bool got = pkzip::NamePattern(pattern).matches(name);
    if (name.empty() || !ascii(pattern) || !ascii(name) || pattern.size() > 64 || name.size() > 512)
        return 0;
    // A pattern ending in ".*" also matches what its part before ".*" matches.
    const bool want = reference(pattern, name)
        || (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*"
            && reference(pattern.substr(0, pattern.size() - 2), name));
    if (got != want)
        __builtin_trap();
    return 0;
}
