/*
 * Walks text one character at a time and rewrites what a terminal could act on. escapedAt decides
 * for the start of the remaining text, and both needsEscaping and escaped step by it, so the check
 * and the rewriting agree on every byte. The public functions differ only in the quotes they add
 * and in whether backslashes and quotes are escaped too.
 */
#include "posix/TerminalText.h"

#include <cstdint>

namespace quarno::posix {

namespace {

// The length of the valid UTF-8 sequence that starts `text` (overlong forms, surrogates and code
// points above U+10FFFF are not valid), or 0.
size_t validSequence(std::string_view text)
{
    // char may be signed, which would make 0xC3 negative and break the range tests below.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(0);
    size_t n = 0;
    uint32_t cp = 0;
    if (b < 0x80)
        return 1;
    // 0xC0 and 0xC1 could start only overlong forms of ASCII, so two-byte sequences begin at 0xC2.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (text.size() < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // The lead byte alone lets some bad values through: ED A0 80 gives the surrogate 0xD800, and
    // F4 90 80 80 gives 0x110000.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// How many bytes at the start of `text` are escaped (a control, or a byte that is not UTF-8), or
// 0 when its first character prints as it is.
size_t escapedAt(std::string_view text)
{
    // The text must not be empty; both callers stop at its end.
    const unsigned char b = static_cast<unsigned char>(text[0]);
    if (b < 0x20 || b == 0x7F)
        return 1;
    const size_t n = validSequence(text);
    // Only the first byte of a broken sequence is taken, so reading resumes right after it: E2
    // followed by "A" gives \xe2 and then a plain A.
    if (n == 0)
        return 1;
    if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F)
        return 2;  // C1
    return 0;
}

void escapeByte(std::string& out, unsigned char b)
{
    switch (b) {
    case '\a':
        out += "\\a";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\v':
        out += "\\v";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    case 0x1B:
        out += "\\e";
        return;
    default:
        out += "\\x";
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
}

// `text` with escaped bytes written as escapes; with `quoting`, also \\ and \'.
std::string escaped(std::string_view text, bool quoting)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (const size_t n = escapedAt(rest)) {
            for (size_t k = 0; k < n; ++k)
                escapeByte(out, static_cast<unsigned char>(rest[k]));
            i += n;
            continue;
        }
        // Inside $'...' a bare quote would end the name and a bare backslash would start an
        // escape: a, quote, tab becomes $'a\'\t'.
        if (quoting && (rest[0] == '\\' || rest[0] == '\''))
            out += '\\';
        // Never 0 here, since escapedAt has already taken every invalid start, so the loop always
        // moves on.
        const size_t n = validSequence(rest);
        out.append(rest.substr(0, n));
        i += n;
    }
    return out;
}

}  // namespace

bool needsEscaping(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const std::string_view rest = text.substr(i);
        if (escapedAt(rest))
            return true;
        i += validSequence(rest);
    }
    return false;
}

std::string shownName(std::string_view name)
{
    if (!needsEscaping(name))
        return std::string(name);
    return "$'" + escaped(name, true) + "'";
}

std::string quotedName(std::string_view name)
{
    if (!needsEscaping(name))
        return "\"" + std::string(name) + "\"";
    return "$'" + escaped(name, true) + "'";
}

std::string shownLine(std::string_view line)
{
    // Just one is dropped; a carriage return before it still shows as \r.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (!needsEscaping(line))
        return std::string(line);
    return escaped(line, false);
}

}  // namespace quarno::posix
