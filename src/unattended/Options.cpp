/*
 * Turns the command line into Options for a run without the window, or throws UsageError with the
 * reason. unattendedRequested is a quick look for one of the known options and checks nothing
 * else. parseOptions first gathers all arguments and only then judges how they combine, so their
 * order does not matter, and it leaves row lists to parseRowList.
 */
#include "unattended/Options.h"

#include "posix/TerminalText.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string_view>

namespace unattended {
namespace {

constexpr std::string_view kZipSelected = "--zip-selected", kZipRows = "--zip-rows", kList = "--list", kJobs = "--jobs",
                           kZipEach = "--zip-each", kInto = "--into";

// Takes the bare option or the option followed by "=": "--jobs=4" matches, "--jobsite" does not.
bool isOurs(std::string_view a)
{
    for (const std::string_view o : {kZipSelected, kZipRows, kList, kJobs, kZipEach, kInto})
        if (a == o || (a.size() > o.size() && a.substr(0, o.size()) == o && a[o.size()] == '='))
            return true;
    return false;
}

// A plain decimal number: digits only, no sign, no blanks.
bool number(std::string_view text, int& value)
{
    // Nine digits reach at most 999999999, which fits a 32-bit int, so the conversion cannot
    // overflow.
    if (text.empty() || text.size() > 9
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

}  // namespace

bool unattendedRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "--")
            break;
        if (isOurs(a))
            return true;
    }
    return false;
}

std::vector<int> parseRowList(const std::string& list, int rowCount)
{
    const std::string range = "row numbers go from 1 to " + std::to_string(rowCount);
    // The set sorts and drops repeats: "5-8,1,6" becomes 1, 5, 6, 7, 8.
    std::set<int> rows;
    std::string_view rest(list);
    if (rest.empty())
        throw UsageError("--zip-rows needs a list of rows, such as 1,3,5-8");
    for (;;) {
        const size_t comma = rest.find(',');
        // Without a comma this takes all that is left. After a trailing comma, as in "1,", the
        // rest is empty and is refused as an empty item.
        const std::string_view item = rest.substr(0, comma);
        if (item.empty())
            throw UsageError("the row list " + quarno::posix::quotedName(list) + " has an empty item");
        const size_t dash = item.find('-');
        int from = 0, to = 0;
        // The comma expression copies from into to and still yields true, whatever the number. A
        // range is cut at its first dash, so "1-2-3" leaves "2-3" as its end, which number
        // refuses.
        const bool ok = dash == std::string_view::npos
            ? number(item, from) && (to = from, true)
            : number(item.substr(0, dash), from) && number(item.substr(dash + 1), to);
        if (!ok)
            throw UsageError(quarno::posix::quotedName(item)
                             + " in the row list is not a row number or a range such as 5-8");
        // Both ends are checked before the loop below, which therefore never runs more than
        // rowCount times for one item.
        if (from < 1 || to < 1 || from > rowCount || to > rowCount)
            throw UsageError(quarno::posix::quotedName(item) + " in the row list is outside the rows: " + range);
        if (to < from)
            throw UsageError("the range " + quarno::posix::quotedName(item) + " goes backwards");
        for (int r = from; r <= to; ++r)
            rows.insert(r);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return {rows.begin(), rows.end()};
}

Options parseOptions(int argc, char** argv, int rowCount)
{
    Options o;
    int modes = 0;
    bool jobsGiven = false;
    bool intoGiven = false;
    bool folders = false;  // after "--": folders only
    std::vector<std::string> stray;
    for (int i = 1; i < argc; ++i) {
        std::string_view a(argv[i]);
        // Only the first "--" is a marker; a later one is taken as a folder name.
        if (!folders && a == "--") {
            folders = true;
            continue;
        }
        // Plain words are only collected here, because the option that makes them folders may come
        // later.
        if (folders || a.empty() || a[0] != '-' || a == "-") {
            stray.emplace_back(a);
            continue;
        }
        std::string_view value;
        bool hasValue = false;
        // Cuts at the first "=", so "--into=/a=b" gives the value "/a=b".
        if (const size_t eq = a.find('='); a.substr(0, 2) == "--" && eq != std::string_view::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        // Without "=", the next argument is the value, whatever it starts with. Taking it moves i
        // on, so this must be called just once for an option.
        const auto takeValue = [&](std::string_view option) {
            if (hasValue)
                return std::string(value);
            if (i + 1 >= argc)
                throw UsageError(std::string(option) + " needs a value");
            return std::string(argv[++i]);
        };
        // Otherwise the value in "--list=x" would be dropped without a word.
        if ((a == kZipSelected || a == kList || a == kZipEach) && hasValue)
            throw UsageError(std::string(a) + " takes no value");
        if (a == kZipSelected) {
            o.mode = Options::Mode::Selected;
            // Counted rather than flagged, so the same mode given twice is refused as well.
            ++modes;
        } else if (a == kList) {
            o.mode = Options::Mode::List;
            ++modes;
        } else if (a == kZipEach) {
            o.mode = Options::Mode::Each;
            ++modes;
        } else if (a == kInto) {
            o.into = takeValue(kInto);
            if (o.into.empty())
                throw UsageError("--into needs a folder");
            intoGiven = true;
        } else if (a == kZipRows) {
            o.mode = Options::Mode::Rows;
            o.rows = parseRowList(takeValue(kZipRows), rowCount);
            ++modes;
        } else if (a == kJobs) {
            const std::string n = takeValue(kJobs);
            // An explicit 0 is refused; the 0 in Options, every row at once, comes only from
            // leaving --jobs out.
            if (!number(n, o.jobs) || o.jobs < 1)
                throw UsageError("--jobs needs a whole number of 1 or more, not " + quarno::posix::quotedName(n));
            jobsGiven = true;
        } else {
            // Quotes argv[i], since a may have lost its "=value" part by now.
            throw UsageError("unknown argument " + quarno::posix::quotedName(argv[i]));
        }
    }
    // Zero modes and several modes end in the same message.
    if (modes != 1)
        throw UsageError("give one of --zip-selected, --zip-rows LIST, --zip-each FOLDER... and --list");
    if (o.mode == Options::Mode::Each) {
        if (stray.empty())
            throw UsageError("--zip-each needs one or more folders");
        o.folders = std::move(stray);
    } else if (!stray.empty()) {
        // Outside --zip-each a plain word means nothing, and the first one is named.
        throw UsageError("unknown argument " + quarno::posix::quotedName(stray.front()));
    }
    if (intoGiven && o.mode != Options::Mode::Each)
        throw UsageError("--into goes with --zip-each");
    if (jobsGiven && o.mode == Options::Mode::List)
        throw UsageError("--jobs goes with --zip-selected or --zip-rows");
    return o;
}

}  // namespace unattended
