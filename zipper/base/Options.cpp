/*
 * Turns the argument list into an Options value in one pass from left to right: options first,
 * then the archive, then at least one file specification. Bad input ends the pass with a ZipError
 * carrying kBadOptions, whose path names the offending argument where there is one. Nothing here
 * touches the file system.
 */
#include "base/Options.h"

#include "base/Errors.h"

namespace pkzip {

Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Ends the options, so that an archive name may begin with a dash.
        if (a == "--") {
            ++i;
            break;
        }
        // The first argument that is no option ends them for good: in "a.zip -r" the "-r" is a
        // file specification. A lone "-" counts as a name too.
        if (a.size() < 2 || a[0] != '-')
            break;
        // Help and version return at once, with the archive still empty and later arguments
        // unchecked, so callers must look at the action first.
        if (a == "--help") {
            o.action = Options::Action::Help;
            return o;
        }
        if (a == "--version") {
            o.action = Options::Action::Version;
            return o;
        }
        if (a[1] == '-')
            throw ZipError(kBadOptions, a, "unknown option (try --help)");
        // Letters can share one dash: "-rq9" sets recurse, quiet and level 9.
        for (size_t k = 1; k < a.size(); ++k) {
            const char c = a[k];
            if (c == 'h') {
                o.action = Options::Action::Help;
                return o;
            }
            if (c == 'r') {
                o.recurse = true;
            } else if (c == 'q') {
                o.quiet = true;
            } else if (c >= '0' && c <= '9') {
                // "-10" is no level: taking it as "-1 -0" would silently store only.
                if (k + 1 < a.size() && a[k + 1] >= '0' && a[k + 1] <= '9')
                    throw ZipError(kBadOptions, a, "unknown option (try --help)");
                // The last level wins: "-1 -9" gives 9.
                o.level = c - '0';
            } else {
                throw ZipError(kBadOptions, std::string("-") + c, "unknown option (try --help)");
            }
        }
    }
    if (i >= args.size())
        throw ZipError(kBadOptions, "", "missing archive and file specification (try --help)");
    // Here i stands on the first argument after the options; the increment leaves it on the first
    // file specification.
    o.archive = args[i++];
    if (o.archive.empty())
        throw ZipError(kBadOptions, "", "empty archive name");
    if (i >= args.size())
        throw ZipError(kBadOptions, o.archive, "missing file specification (try --help)");
    for (; i < args.size(); ++i) {
        // An empty specification is refused even among good ones, so specs never holds an empty
        // string.
        if (args[i].empty())
            throw ZipError(kBadOptions, "", "empty file specification");
        o.specs.push_back(args[i]);
    }
    return o;
}

const char* usageText()
{
    // The options and exit codes are written out by hand, so a change to the parser or to ExitCode
    // must be repeated in this text.
    return "Usage: PKZIP.EXE [options] archive filespec...\n"
           "Creates the ZIP archive or updates it: matching files replace the entries of the\n"
           "same name, new files are added, all other entries are kept as they are.\n"
           "\n"
           "filespec  a file, a folder (every file in it), or a folder/pattern where the\n"
           "          pattern may hold * (any run of characters) and ? (one character);\n"
           "          *.* means every file, names without an extension included.\n"
           "\n"
           "  -r        recurse into subfolders; entries are named by their path below the folder\n"
           "  -0        store only;  -1 fastest ... -9 smallest (default -6)\n"
           "  -q        quiet: no summary line\n"
           "  -h, --help     show this help\n"
           "      --version  show the version\n"
           "\n"
           "Exit codes: 0 ok, 1 error, 2 warnings (files skipped), 3 bad options,\n"
           "4 nothing matched, 5 destination folder missing, 6 destination is a folder,\n"
           "7 destination is not a ZIP archive, 8 disk full, 9 no permission,\n"
           "10 the archive was changed by another program during the run, twice.\n";
}

}  // namespace pkzip
