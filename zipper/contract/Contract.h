#pragma once
// What Quarno and its zipper agree on, in one place both include as "pkzip/Contract.h": the exit
// codes and the outcome of a run, the status descriptor that carries that outcome, the names of
// the lock and temporary files beside an archive, the ".zip" default, the show-state and screen
// variables and how paths travel on the command line. Plain C++ on its own, so that neither side depends
// on the other's code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pkzip {

// ---- Exit codes

enum ExitCode : int {
    kOk = 0,
    kError = 1,  // anything not listed below; the old archive is left as it was
    kWarnings = 2,  // the archive was written, but some files were skipped
    kBadOptions = 3,
    kNothingMatched = 4,  // no archive created, an existing one untouched
    kNoDestFolder = 5,
    kDestIsFolder = 6,
    kNotAZip = 7,  // the existing destination is not a readable ZIP archive; untouched
    kDiskFull = 8,
    kNoPermission = 9,  // the running user may not write the archive or its folder; untouched
    kChangedMeanwhile = 10,  // another program replaced the archive during the run, twice; its version stays
};

// The meaning of `code` in a few words, or nullptr for a code the zipper never gives.
constexpr const char* exitCodeMeaning(int code)
{
    switch (code) {
    case kOk:
        return "done";
    case kError:
        return "error, the archive was left as it was";
    case kWarnings:
        return "done, but files were skipped or a source matched nothing";
    case kBadOptions:
        return "bad options";
    case kNothingMatched:
        return "nothing matched, no archive written";
    case kNoDestFolder:
        return "the destination folder does not exist";
    case kDestIsFolder:
        return "the destination is a folder";
    case kNotAZip:
        return "the destination is not a ZIP archive or is damaged, left untouched";
    case kDiskFull:
        return "disk full, the old archive is intact";
    case kNoPermission:
        return "no permission to write the archive or its folder, left untouched";
    case kChangedMeanwhile:
        return "another program changed the archive during the run, its version was kept";
    default:
        return nullptr;
    }
}

// ---- The status descriptor
// A starter that wants to know more than the exit code opens a pipe and names its write end
// (a number above 2) in this variable. The zipper writes one status line there before it exits;
// nothing else ever goes there, so no file name or message can stand in for it. Exit codes stay
// as they are: "unchanged" is exit code 0, as for every other caller.
inline constexpr const char* kStatusFdVariable = "QUARNO_STATUS_FD";

enum class Outcome {
    None,  // no status line: an older or another zipper, or one that was killed
    Written,  // the archive was created or replaced
    Unchanged,  // the archive was already up to date and was not touched
    NotWritten,  // no archive was written (an error, or nothing to put in a new one)
};

inline constexpr std::string_view kStatusWritten = "outcome written\n", kStatusUnchanged = "outcome unchanged\n",
                                  kStatusNotWritten = "outcome not-written\n";

constexpr std::string_view statusLine(Outcome o)
{
    switch (o) {
    case Outcome::Written:
        return kStatusWritten;
    case Outcome::Unchanged:
        return kStatusUnchanged;
    case Outcome::NotWritten:
        return kStatusNotWritten;
    case Outcome::None:
        break;
    }
    return {};
}

// What a starter read from the descriptor: exactly one whole status line, or None.
constexpr Outcome outcomeOf(std::string_view status)
{
    for (const Outcome o : {Outcome::Written, Outcome::Unchanged, Outcome::NotWritten})
        if (status == statusLine(o))
            return o;
    return Outcome::None;
}

// ---- The ".zip" default
// A destination that does not exist and whose last part has no dot gets this extension.
inline constexpr std::string_view kDefaultExtension = ".zip";

constexpr bool takesDefaultExtension(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return !last.empty() && last.find('.') == std::string_view::npos;
}

// ---- Lock and temporary files beside an archive
// `.<stem>.pkzip-lock` and `.<stem>.pkzip-tmp-<16 random hex digits>-<8 hex digits of a hash of
// the rest>`, where the stem is the archive's name, or, when that would not fit in a file name,
// its first bytes (whole UTF-8 sequences), `~` and a hash of the whole name.

inline constexpr std::string_view kLockSuffix = ".pkzip-lock", kTempInfix = ".pkzip-tmp-";
inline constexpr size_t kNameMax = 255, kTempRandomDigits = 16, kTempCheckDigits = 8;
inline constexpr size_t kTempTail = kTempInfix.size() + kTempRandomDigits + 1 + kTempCheckDigits;

constexpr uint64_t fnv1a(std::string_view s, uint64_t h = 14695981039346656037ull)
{
    for (const char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

inline std::string hexDigits(uint64_t v, size_t digits)
{
    std::string s(digits, '0');
    for (size_t i = digits; i-- > 0; v >>= 4)
        s[i] = "0123456789abcdef"[v & 15];
    return s;
}

inline std::string nameStem(std::string_view archiveName)
{
    constexpr size_t room = kNameMax - 1 - kTempTail;
    if (archiveName.size() <= room)
        return std::string(archiveName);
    size_t keep = room - 1 - 16;
    while (keep > 0 && (static_cast<unsigned char>(archiveName[keep]) & 0xC0) == 0x80)
        --keep;  // not within a UTF-8 sequence
    return std::string(archiveName.substr(0, keep)) + "~" + hexDigits(fnv1a(archiveName), 16);
}

inline std::string tempNameCheck(std::string_view namePrefix)
{
    constexpr uint64_t salt = fnv1a("PKZIP.EXE temporary file");
    return hexDigits(fnv1a(namePrefix, salt) & 0xFFFFFFFFu, kTempCheckDigits);
}

inline std::string lockFileName(std::string_view archiveName)
{
    return "." + nameStem(archiveName) + std::string(kLockSuffix);
}

// The temporary file name of `archiveName` for the random number `random`.
inline std::string tempFileName(std::string_view archiveName, uint64_t random)
{
    const std::string prefix
        = "." + nameStem(archiveName) + std::string(kTempInfix) + hexDigits(random, kTempRandomDigits);
    return prefix + "-" + tempNameCheck(prefix);
}

// Whether `name` has the form of a temporary file name of the archive `archiveName`, or of any
// archive when that is empty.
inline bool isTempFileName(std::string_view name, std::string_view archiveName = {})
{
    if (name.size() < 1 + kTempTail || name[0] != '.')
        return false;
    const size_t infixAt = name.size() - kTempTail;
    if (!archiveName.empty() && name.substr(0, infixAt) != "." + nameStem(archiveName))
        return false;
    if (name.substr(infixAt, kTempInfix.size()) != kTempInfix || name[name.size() - kTempCheckDigits - 1] != '-')
        return false;
    for (const char c : name.substr(infixAt + kTempInfix.size(), kTempRandomDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return name.substr(name.size() - kTempCheckDigits)
        == tempNameCheck(name.substr(0, name.size() - kTempCheckDigits - 1));
}

// ---- The show state
// How the starter wants the zipper's window shown, as a start-up record would say it: the
// number in this variable. Absent, or 0, means no window.
inline constexpr const char* kShowStateVariable = "QUARNO_SHOW_STATE";
inline constexpr int kShowHidden = 0, kShowNormal = 1, kShowMinimized = 2, kShowNoActivate = 4, kShowMinimize = 6,
                     kShowMinNoActivate = 7, kShowLast = 11;

constexpr bool showsMinimized(int state)
{
    return state == kShowMinimized || state == kShowMinimize || state == kShowMinNoActivate;
}

// The screen the starter's own window is on, by the toolkit's name for it (such as "HDMI-1"),
// so that the zipper's window opens beside it. Absent, or a screen the zipper does not find:
// the primary one.
inline constexpr const char* kScreenVariable = "QUARNO_SCREEN";

// ---- The command line
// The zipper takes the archive and then the file specification. A relative path that begins
// with '-' goes as "./-...", so that no zipper takes it for an option and the form stays.
inline std::string pathArgument(std::string_view path)
{
    return !path.empty() && path.front() == '-' ? "./" + std::string(path) : std::string(path);
}

// ---- The environment a zipper is given
// The starter's own, less the entries only a starter may set for the zipper it starts (a window
// wanted, its screen, a status descriptor): such entries in the starter's environment were meant
// for the starter, never for its zipper. The starter then adds those it means.
inline constexpr const char* kStarterVariables[] = {kShowStateVariable, kScreenVariable, kStatusFdVariable};

constexpr bool isStarterEntry(std::string_view entry)
{
    for (const std::string_view variable : kStarterVariables)
        if (entry.size() > variable.size() && entry.substr(0, variable.size()) == variable
            && entry[variable.size()] == '=')
            return true;
    return false;
}

}  // namespace pkzip
