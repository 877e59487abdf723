#pragma once
// The zipper's exit codes and what each means, in words. Plain C++ on its own: Quarno's
// unattended run reads the same table to report a row's outcome.

namespace pkzip {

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

}  // namespace pkzip
