/*
 * Carries out a command-line run that zips stored rows or named folders, or lists the rows, and
 * turns the result into an exit status. run() prepares the process and parses the options, then
 * goes to zipEach, or reads the settings and goes to listRows or zipRows. Both zipping paths
 * reduce their input to a list of RowJob and hand it to runJobs, which drives a ZipperRun. Its
 * callbacks print each outcome and fill one Counts, from which the closing line and the exit
 * status are made. Usage and settings errors end the run before any zipper starts.
 */
#include "unattended/UnattendedRun.h"

#include "pkzip/Contract.h"
#include "platform/Failure.h"
#include "posix/QtLocale.h"
#include "posix/TerminalText.h"
#include "settings/SettingsEntries.h"
#include "settings/ZipperPath.h"
#include "unattended/Archives.h"
#include "unattended/Options.h"
#include "unattended/Report.h"
#include "unattended/StoredRows.h"
#include "unattended/Zippers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace unattended {
namespace {

using namespace settingsEntries;

// Returned only before the first zipper starts, so a caller that sees this status knows that
// nothing was zipped.
constexpr int kUsageOrSettings = 2;

std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

using quarno::posix::shownLine;
using quarno::posix::shownName;

// Whole seconds are truncated, not rounded, from one minute up: 75.9 s gives "1 min 15 s", while
// 5.25 s keeps one decimal.
std::string seconds(std::chrono::steady_clock::duration d)
{
    const double s = std::chrono::duration<double>(d).count();
    char buf[64];
    if (s < 60)
        std::snprintf(buf, sizeof buf, "%.1f s", s);
    else
        std::snprintf(buf, sizeof buf, "%d min %02d s", static_cast<int>(s) / 60, static_cast<int>(s) % 60);
    return buf;
}

// Units step by 1024, so 1023 stays "1023 bytes" and 1536 becomes "1.5 KiB".
std::string bytesText(unsigned long long n)
{
    char buf[64];
    if (n < 1024)
        std::snprintf(buf, sizeof buf, "%llu bytes", n);
    else if (n < 1024ull * 1024)
        std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(n) / 1024);
    else if (n < 1024ull * 1024 * 1024)
        std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(n) / (1024.0 * 1024));
    else
        std::snprintf(buf, sizeof buf, "%.2f GiB", static_cast<double>(n) / (1024.0 * 1024 * 1024));
    return buf;
}

// Joins with commas and a last "and": 2, 5, 7 gives "2, 5 and 7", and a single row gives just its
// number.
std::string rowNames(const std::vector<int>& rows)
{
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            text += i + 1 == rows.size() ? " and " : ", ";
        text += std::to_string(rows[i]);
    }
    return text;
}

// "6, 8 to 20": runs of consecutive rows as ranges.
std::string rowRanges(const std::vector<int>& rows)
{
    std::string text;
    for (size_t i = 0; i < rows.size();) {
        // i and j are the first and last index of one run. The rows must be in ascending order,
        // since only a neighbour exactly one higher extends the run.
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        if (!text.empty())
            text += ", ";
        text += std::to_string(rows[i]);
        // Two neighbours stay a pair, "3, 4"; from three on they become a range, "3 to 5".
        if (j > i)
            text += (j == i + 1 ? ", " : " to ") + std::to_string(rows[j]);
        i = j + 1;
    }
    return text;
}

int listRows(const Settings& s, Report& out)
{
    // Starts at the length of the heading "Source", so the column is never narrower than its
    // title.
    size_t sourceWidth = 6;
    for (const StoredRow& r : s.rows)
        sourceWidth = std::max(sourceWidth, shownName(r.source).size());
    const auto pad = [](std::string t, size_t w) { return t.size() < w ? t + std::string(w - t.size(), ' ') : t; };
    out.line("Row  Tick  " + pad("Source", sourceWidth) + "  Destination");
    for (const StoredRow& r : s.rows) {
        // A tick mark that was kept as text is one that could not be read as 0 or 1, hence the
        // question mark rather than a yes or no.
        const std::string tick = !r.tickText.empty() ? "?" : r.ticked ? "yes" : "no";
        std::string number = std::to_string(r.number);
        // Right-aligns the number under "Row". The subtraction is unsigned, so it relies on row
        // numbers of at most three digits.
        std::string text = std::string(3 - number.size(), ' ') + number + "  " + pad(tick, 4) + "  "
            + pad(shownName(r.source), sourceWidth) + "  " + shownName(r.destination);
        // An empty destination would otherwise leave the padding of the source column at the end
        // of the line.
        text.erase(text.find_last_not_of(' ') + 1);
        out.line(text);
    }
    out.line("Zipper: "
             + (s.zipper.empty() ? shownName(s.zipperUsed) + " (none entered: the one beside the program)"
                                 : shownName(s.zipper)));
    return out.finish() ? 0 : 1;
}

// Shared tally of one run: zipRows fills skipped before the zippers start, and outcomeOf adds
// exactly one to another field for each row that ends. Rows zipped with warnings count as zipped.
struct Counts {
    int zipped = 0, unchanged = 0, failed = 0, skipped = 0, stopped = 0, notStarted = 0;
};

// Besides wording the outcome it updates the tally, so it must be called once per ended row. What
// end.code means depends on end.kind: an exit code, a signal number or an errno.
std::string outcomeOf(const RowEnd& end, const std::string& zipper, Counts& c)
{
    switch (end.kind) {
    case RowEnd::Kind::Exited: {
        const char* meaning = pkzip::exitCodeMeaning(end.code);
        if (end.code == pkzip::kOk) {
            if (end.unchanged) {
                ++c.unchanged;
                return std::string("unchanged (") + meaning + ", nothing to do)";
            }
            ++c.zipped;
            return std::string("zipped (") + meaning + ")";
        }
        // The meaning may be null for a code the contract has no words for; then the number stands
        // alone.
        const std::string words
            = "exit code " + std::to_string(end.code) + (meaning ? std::string(": ") + meaning : std::string());
        if (end.code == pkzip::kWarnings) {
            ++c.zipped;
            return "zipped with warnings (" + words + ")";
        }
        ++c.failed;
        return "failed (" + words + ")";
    }
    case RowEnd::Kind::Signalled:
        ++c.failed;
        return "failed (the zipper ended on signal " + std::to_string(end.code) + ", " + ::strsignal(end.code) + ")";
    case RowEnd::Kind::NotStarted:
        ++c.failed;
        return "failed (the zipper " + shownName(zipper) + " cannot be started: " + std::strerror(end.code) + ")";
    case RowEnd::Kind::Stopped:
        ++c.stopped;
        return "stopped";
    case RowEnd::Kind::NeverStarted:
        ++c.notStarted;
        return "not started, the run was stopped";
    }
    return {};
}

// Declared ahead because both callers come before the definition. The tally is passed by value, so
// the caller's skipped rows carry over into the closing line.
int runJobs(const std::vector<RowJob>& jobs, const std::string& zipper, const std::string& label, Counts counts,
            int jobLimit, Report& out);

int zipRows(const Settings& s, const Options& o, Report& out)
{
    Counts counts;
    std::vector<RowJob> jobs;
    std::vector<int> blank;  // ticked rows with neither path: told in one line
    for (const StoredRow& r : s.rows) {
        // With row numbers given, the tick marks are ignored. Walking the stored rows rather than
        // o.rows keeps the jobs in stored order and takes a number given twice only once.
        const bool chosen = o.mode == Options::Mode::Rows
            ? std::find(o.rows.begin(), o.rows.end(), r.number) != o.rows.end()
            : r.ticked;
        if (o.mode == Options::Mode::Selected && !r.tickText.empty())
            tellError("row " + std::to_string(r.number) + ": the tick mark " + quarno::posix::quotedName(r.tickText)
                      + " is neither 0 nor 1, so the row counts as not ticked");
        if (!chosen)
            continue;
        if (r.source.empty() && r.destination.empty()) {
            ++counts.skipped;
            blank.push_back(r.number);
            continue;
        }
        // Only one of the two paths is missing here, so the row is told on its own line with the
        // empty side named.
        if (r.source.empty() || r.destination.empty()) {
            ++counts.skipped;
            out.line("Row " + std::to_string(r.number) + ": skipped, its "
                     + (r.source.empty() ? "source" : "destination") + " is empty");
            continue;
        }
        jobs.push_back({r.number, r.destination, r.source, archiveOf(r.destination)});
    }
    if (!blank.empty())
        out.line((blank.size() == 1 ? "Row " : "Rows ") + rowRanges(blank) + ": skipped, "
                 + (o.mode == Options::Mode::Selected ? "ticked with no source and no destination"
                                                      : "blank (no source and no destination)"));
    return runJobs(jobs, s.zipperUsed, "Row", counts, o.jobs, out);
}

// Each folder zipped as a row of its own would be: its files into <into or parent>/<name>.zip.
// Nothing of the settings is read: the zipper is the one beside the program.
int zipEach(const Options& o, Report& out)
{
    // Problems are gathered over all folders before anything runs: one bad argument stops the
    // whole run, and the user sees every bad one at once.
    std::vector<RowJob> jobs;
    std::vector<std::string> problems;
    if (!o.into.empty()) {
        struct stat st {};
        if (::stat(o.into.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            tellError("--into " + shownName(o.into) + " is not a folder (see quarno --help)");
            return kUsageOrSettings;
        }
    }
    int number = 0;
    for (std::string folder : o.folders) {
        // Counted before the checks, so "Folder 3" is the third folder on the command line.
        ++number;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            problems.push_back(shownName(folder));
            continue;
        }
        // Trailing slashes would leave an empty name after the last '/'. The size check keeps "/"
        // itself from becoming empty.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        size_t cut = folder.rfind('/');
        std::string name = cut == std::string::npos ? folder : folder.substr(cut + 1);
        // "." and ".." name no folder of their own: the archive takes the name of where they lead.
        if (name == "." || name == ".." || folder == "/") {
            if (char* real = ::realpath(folder.c_str(), nullptr)) {
                folder = real;
                std::free(real);
            }
            cut = folder.rfind('/');
            name = folder.substr(cut + 1);
        }
        // This is where "/" ends up: nothing follows its last slash.
        if (name.empty()) {
            problems.push_back(shownName(folder) + " (it has no name to give its archive)");
            continue;
        }
        // For "a/b" the parent is "a"; for "/data" it is "/", as an empty text would mean the
        // current folder; for a bare "photos" it is empty, which gives "photos.zip" where the
        // program was started.
        std::string parent = cut == std::string::npos ? std::string()
            : cut == 0                                ? std::string("/")
                                                      : folder.substr(0, cut);
        const std::string home = o.into.empty() ? parent : o.into;
        const std::string destination
            = home.empty() ? name + ".zip" : (home.back() == '/' ? home : home + "/") + name + ".zip";
        jobs.push_back({number, destination, folder + "/*.*", archiveOf(destination)});
    }
    if (!problems.empty()) {
        std::string text = problems.size() == 1 ? "not a folder: " : "not folders: ";
        for (size_t i = 0; i < problems.size(); ++i)
            text += (i ? ", " : "") + problems[i];
        tellError(text + "; nothing was zipped (see quarno --help)");
        return kUsageOrSettings;
    }
    return runJobs(jobs, local(settings::defaultZipperPath()), "Folder", {}, o.jobs, out);
}

int runJobs(const std::vector<RowJob>& jobs, const std::string& zipper, const std::string& label, Counts counts,
            int jobLimit, Report& out)
{
    const std::string plural = label == "Row" ? "Rows" : label + "s";
    std::string lower = label;
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    // Groups the jobs by the same archive text that ZipperRun uses to keep two zippers off one
    // archive, so the notice matches what the run does.
    std::map<std::string, std::vector<int>> byArchive;
    for (const RowJob& j : jobs)
        byArchive[j.archive].push_back(j.row);
    std::vector<std::vector<int>> shared;
    for (const auto& [archive, rows] : byArchive)
        if (rows.size() > 1)
            shared.push_back(rows);
    // The map is ordered by archive text; sorting puts the notices in order of their first row.
    std::sort(shared.begin(), shared.end());
    for (const std::vector<int>& rows : shared) {
        const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const RowJob& j) { return j.row == rows.front(); });
        out.line(plural + " " + rowNames(rows) + " name the same archive " + shownName(it->destination)
                 + ": they run one after the other, in " + lower + " order");
    }

    ZipperRun run(zipper, jobLimit);
    // Without a terminal there is no status line to refresh, so the run sleeps until a zipper or a
    // signal wakes it instead of waking every 200 ms.
    run.ticking = out.terminal();
    unsigned long long finishedBytes = 0;
    // The callbacks hold references to counts, finishedBytes and run itself, so these locals must
    // outlive run.run() below.
    run.onEnd = [&](const RowJob& job, const RowEnd& end) {
        std::string text = label + " " + std::to_string(job.row) + ": " + shownName(job.destination) + ": "
            + outcomeOf(end, zipper, counts);
        if (end.kind != RowEnd::Kind::NeverStarted)
            text += (end.kind == RowEnd::Kind::Stopped ? " after " : " in ") + seconds(end.took);
        out.line(text);
        // The zipper's own output is shown only when something is to be explained; a row that
        // ended with the OK code needs just its outcome line.
        const bool quiet
            = end.kind == RowEnd::Kind::NeverStarted || (end.kind == RowEnd::Kind::Exited && end.code == pkzip::kOk);
        if (!quiet) {
            for (const std::string& m : end.messages)
                out.line("    " + m);
            if (end.moreMessages > 0)
                out.line("    ... and " + std::to_string(end.moreMessages) + " more lines");
        }
        if (end.kind == RowEnd::Kind::Exited && (end.code == pkzip::kOk || end.code == pkzip::kWarnings)
            && !end.unchanged)
            finishedBytes += sizeOf(archivePath(job.destination).path);
    };
    run.onTick = [&] {
        // Still needed with ticking off, because ZipperRun also calls onTick after each start and
        // each round of waiting.
        if (!out.terminal())
            return;
        // A row leaves running() before onEnd adds its archive size, so no archive is counted both
        // as finished and as being written.
        unsigned long long bytes = finishedBytes;
        std::vector<int> rows;
        for (const RowJob* j : run.running()) {
            rows.push_back(j->row);
            bytes += writtenSoFar(j->destination);
        }
        // The second number is the rows started so far; rows still waiting are not in it.
        std::string text = std::to_string(run.ended()) + " of " + std::to_string(run.started()) + " " + lower
            + "s done, " + bytesText(bytes) + " written";
        if (!rows.empty())
            text += "; zipping " + lower + (rows.size() > 1 ? "s " : " ") + rowNames(rows);
        out.status(text);
    };
    int stopSignal = 0;
    try {
        // Returns once no row is waiting or running. ZipperRun keeps pointers into jobs meanwhile,
        // so the list must not change during the call.
        stopSignal = run.run(jobs);
    } catch (const std::exception& e) {
        out.endStatus();
        tellError(e.what());
        return 1;
    }
    out.endStatus();
    std::string last = std::to_string(counts.zipped) + " zipped, " + std::to_string(counts.unchanged) + " unchanged, "
        + std::to_string(counts.failed) + " failed, " + std::to_string(counts.skipped) + " skipped";
    // sigabbrev_np gives the name without its prefix, "INT" for SIGINT, so "SIG" is put in front.
    if (stopSignal != 0)
        last = std::string("Stopped by SIG") + sigabbrev_np(stopSignal) + ": " + last + ", "
            + std::to_string(counts.stopped) + " stopped, " + std::to_string(counts.notStarted) + " not started";
    else
        last = "Done: " + last;
    out.line(last);
    const bool reported = out.finish();
    // A stop outranks failed rows: SIGTERM, signal 15, gives 143 whatever the tally says.
    if (stopSignal != 0)
        return 128 + stopSignal;
    // Skipped rows and warnings leave the status at 0; a failed row or a report that could not be
    // written makes it 1.
    return counts.failed > 0 || !reported ? 1 : 0;
}

}  // namespace

bool requested(int argc, char** argv) { return unattendedRequested(argc, argv); }

int run(int argc, char** argv)
{
    // A reader that goes away must not end the run: the rows still get zipped.
    std::signal(SIGPIPE, SIG_IGN);
    // A closed standard descriptor is opened on /dev/null, so that no pipe or file of the run
    // takes its number; a closed standard output is then told as a report that was not written.
    const bool stdoutClosed = ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
    // open() takes the lowest free number, so going upwards from 0 puts each replacement exactly
    // on the closed descriptor. The state of standard output has to be noted before this loop
    // hides it.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    Options options;
    try {
        options = parseOptions(argc, argv, kRowCount);
    } catch (const UsageError& e) {
        tellError(std::string(e.what()) + " (see quarno --help)");
        return kUsageOrSettings;
    }
    // No display is needed: only the program's own folder is asked of Qt.
    quarno::posix::QtUtf8Locale utf8;
    QCoreApplication app(argc, argv);
    utf8.giveBack();  // the zippers see the environment as it came
    // Branches off before the settings are read, so an unreadable store cannot stop a run over
    // named folders.
    if (options.mode == Options::Mode::Each) {
        Report out(stdoutClosed);
        return zipEach(options, out);
    }
    Settings settings;
    try {
        settings = readSettings();
    } catch (const platform::Failure& f) {
        tellError(local(f.description()));
        return kUsageOrSettings;
    }
    Report out(stdoutClosed);
    return options.mode == Options::Mode::List ? listRows(settings, out) : zipRows(settings, options, out);
}

}  // namespace unattended
