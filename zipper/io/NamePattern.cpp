/*
 * Compares names with patterns by code point, so that '?' takes one character rather than one
 * byte. The constructor decodes the pattern once, with a second form for a final ".*", and
 * matches() accepts a name that fits either. Patterns made of stars skip the comparison.
 */
#include "io/NamePattern.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pkzip {

namespace {

// Code points, leniently: a byte that is not valid UTF-8 stands for itself.
std::vector<uint32_t> codePoints(std::string_view s)
{
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // The length test keeps the loop below from reading past the end. For the bytes E2 82 AC,
        // n is 2 and cp goes 2, 130, 8364 (U+20AC).
        bool ok = c < 0x80 || (n > 0 && c < 0xF8 && i + n < s.size());
        uint32_t cp = n == 3 ? c & 0x07u : n == 2 ? c & 0x0Fu : c & 0x1Fu;
        for (size_t k = 1; ok && k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Only the first byte of a bad sequence is taken, so decoding resumes at the very next
        // one.
        if (c < 0x80 || !ok) {
            out.push_back(c);
            ++i;
        } else {
            out.push_back(cp);
            i += n + 1;
        }
    }
    return out;
}

template <typename Name>
bool globMatch(const std::vector<uint32_t>& p, const Name& s)
{
    size_t pi = 0, si = 0, starP = SIZE_MAX, starS = 0;
    while (si < s.size()) {
        // A star first: a name may hold a '*' itself, which the star must not take as a letter.
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (pi < p.size() && (p[pi] == '?' || p[pi] == static_cast<uint32_t>(s[si]))) {
            ++pi, ++si;
        } else if (starP != SIZE_MAX) {
            // Lets the last star take one more character and retries. With "*ab" and "aab", 'b'
            // fails on the second 'a', so the star takes the first 'a' and the rest fits.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) : whole_(codePoints(pattern))
{
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        hasBase_ = true;
        base_ = codePoints(pattern.substr(0, pattern.size() - 2));
    }
    const auto onlyStars = [](const std::vector<uint32_t>& p) {
        return std::all_of(p.begin(), p.end(), [](uint32_t c) { return c == '*'; });
    };
    // "*.*" counts through its base "*", but ".*" does not: its base is empty.
    all_ = (!whole_.empty() && onlyStars(whole_)) || (hasBase_ && !base_.empty() && onlyStars(base_));
}

bool NamePattern::matches(std::string_view name) const
{
    if (all_)
        return !name.empty();
    // ASCII only, since a signed char above 0x7F would turn into a huge value in globMatch()'s
    // cast.
    if (isAscii(name))
        return globMatch(whole_, name) || (hasBase_ && globMatch(base_, name));
    const auto s = codePoints(name);
    return globMatch(whole_, s) || (hasBase_ && globMatch(base_, s));
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace pkzip
