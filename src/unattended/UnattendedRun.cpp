#include "unattended/UnattendedRun.h"

#include "pkzip/Contract.h"
#include "platform/Failure.h"
#include "platform/SettingsStore.h"
#include "posix/FullIo.h"
#include "posix/QtLocale.h"
#include "posix/TerminalText.h"
#include "quarno_version.h"
#include "unattended/Options.h"
#include "unattended/Zippers.h"
#include "workbench/SettingsEntries.h"
#include "workbench/cZip.h"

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

constexpr int kUsageOrSettings = 2;

std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

using quarno::posix::shownLine;
using quarno::posix::shownName;

void tellError(const std::string& text)
{
    const std::string line = std::string(QUARNO_TITLE) + ": " + shownLine(text) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

// The report on standard output. On a terminal a status line stays below the report lines and
// is redrawn in place; elsewhere only the lines are written. A reader that went away (EPIPE) or a
// full disk ends the writing, never the run: the zippers go on, and the end of the run says it
// on standard error and in the exit status. No line reaches the terminal with a control in it.
class Report {
public:
    explicit Report(bool closed)
        : terminal_(!closed && ::isatty(STDOUT_FILENO) == 1),
          failed_(closed),
          error_(closed ? EBADF : 0)
    {}
    bool terminal() const { return terminal_; }
    bool failed() const { return failed_; }
    // Flushed, or the reason it could not be: the last word on the report.
    bool finish()
    {
        if (failed_)
            tellError(std::string("the report could not be written to standard output: ") + std::strerror(error_)
                      + (error_ == EBADF ? " (standard output is closed)" : ""));
        return !failed_;
    }

    void line(const std::string& text)
    {
        clearStatus();
        put(shownLine(text) + "\n");
        if (!status_.empty())
            put(status_);
    }
    void status(std::string text)
    {
        if (!terminal_)
            return;
        winsize ws {};
        const size_t width = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1 ? ws.ws_col - 1u : 79u;
        text = shownLine(text);
        if (text.size() > width)
            text.resize(width);
        clearStatus();
        status_ = text;
        put(status_);
    }
    void clearStatus()
    {
        if (!status_.empty())
            put("\r\033[K");
    }
    void endStatus()
    {
        clearStatus();
        status_.clear();
    }

private:
    void put(const std::string& text)
    {
        if (!failed_ && !quarno::posix::writeFull(STDOUT_FILENO, text.data(), text.size())) {
            failed_ = true;
            error_ = errno;
        }
    }

    bool terminal_;
    bool failed_;
    int error_;
    std::string status_;
};

struct StoredRow {
    int number = 0;
    bool ticked = false;
    std::string tickText;  // what the store holds when it is neither 0 nor 1
    std::string source;
    std::string destination;
};

struct Settings {
    std::vector<StoredRow> rows;  // rows 1..kRowCount
    std::string zipper;  // as stored
    std::string zipperUsed;  // the one a zip starts
};

Settings readSettings()
{
    const QString app = QStringLiteral(QUARNO_TITLE);
    platform::readSettingsOnly();
    const QString file = platform::settingsFilePath(app);
    if (!QFileInfo::exists(file))
        throw platform::Failure(
            platform::err::FileNotFound,
            QStringLiteral("There is no settings file %1: fill in the rows in the Quarno window "
                           "first, or set XDG_CONFIG_HOME to the folder that holds Quarno/Quarno.ini")
                .arg(file));
    Settings s;
    s.zipper = local(platform::GetSetting(app, kZipperSection, kZipperKey));
    s.zipperUsed = s.zipper.empty() ? local(cZip::defaultZipperPath()) : s.zipper;
    for (int i = 1; i <= kRowCount; ++i) {
        StoredRow r;
        r.number = i;
        r.source = local(platform::GetSetting(app, kSourceSection, rowKey(i)));
        r.destination = local(platform::GetSetting(app, kDestSection, rowKey(i)));
        const QString tick = platform::GetSetting(app, kTickSection, rowKey(i), QStringLiteral("1"));
        try {
            r.ticked = tickedFromText(tick);
        } catch (const platform::Failure&) {
            r.tickText = local(tick);
        }
        s.rows.push_back(std::move(r));
    }
    // Damaged lines were left out; the rows around them are used, as the window does.
    try {
        platform::checkSettingsStore(app);
    } catch (const platform::Failure& f) {
        tellError(local(f.description()));
    }
    return s;
}

// The archive a destination names, as the zipper takes it: the ".zip" default, links followed.
struct ArchivePath {
    std::string path, folder, name;
};

ArchivePath archivePath(const std::string& destination)
{
    ArchivePath a;
    a.path = destination;
    struct stat st {};
    if (::lstat(a.path.c_str(), &st) != 0 && pkzip::takesDefaultExtension(a.path))
        a.path += pkzip::kDefaultExtension;
    if (char* real = ::realpath(a.path.c_str(), nullptr)) {
        a.path = real;
        std::free(real);
    }
    const size_t cut = a.path.rfind('/');
    a.folder = cut == std::string::npos ? "." : cut == 0 ? "/" : a.path.substr(0, cut);
    a.name = cut == std::string::npos ? a.path : a.path.substr(cut + 1);
    return a;
}

// Rows whose destinations reach one archive get the same text: the folder by device and
// inode (links and bind mounts alike) and the name the zipper will use.
std::string archiveOf(const std::string& destination)
{
    const ArchivePath a = archivePath(destination);
    struct stat st {};
    if (::stat(a.folder.c_str(), &st) != 0)
        return "path:" + a.path;
    return "folder:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + a.name;
}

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

unsigned long long sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_size) : 0;
}

// What a running zipper has written so far: the temporary file it fills beside the archive,
// known by the name rule the zipper uses.
unsigned long long writtenSoFar(const std::string& destination)
{
    const ArchivePath a = archivePath(destination);
    unsigned long long total = 0;
    if (DIR* dir = ::opendir(a.folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (pkzip::isTempFileName(e->d_name, a.name))
                total += sizeOf(a.folder + "/" + e->d_name);
        ::closedir(dir);
    }
    return total;
}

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
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        if (!text.empty())
            text += ", ";
        text += std::to_string(rows[i]);
        if (j > i)
            text += (j == i + 1 ? ", " : " to ") + std::to_string(rows[j]);
        i = j + 1;
    }
    return text;
}

int listRows(const Settings& s, Report& out)
{
    size_t sourceWidth = 6;
    for (const StoredRow& r : s.rows)
        sourceWidth = std::max(sourceWidth, shownName(r.source).size());
    const auto pad = [](std::string t, size_t w) { return t.size() < w ? t + std::string(w - t.size(), ' ') : t; };
    out.line("Row  Tick  " + pad("Source", sourceWidth) + "  Destination");
    for (const StoredRow& r : s.rows) {
        const std::string tick = !r.tickText.empty() ? "?" : r.ticked ? "yes" : "no";
        std::string number = std::to_string(r.number);
        std::string text = std::string(3 - number.size(), ' ') + number + "  " + pad(tick, 4) + "  "
            + pad(shownName(r.source), sourceWidth) + "  " + shownName(r.destination);
        text.erase(text.find_last_not_of(' ') + 1);
        out.line(text);
    }
    out.line("Zipper: "
             + (s.zipper.empty() ? shownName(s.zipperUsed) + " (none entered: the one beside the program)"
                                 : shownName(s.zipper)));
    return out.finish() ? 0 : 1;
}

struct Counts {
    int zipped = 0, unchanged = 0, failed = 0, skipped = 0, stopped = 0, notStarted = 0;
};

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

int runJobs(const std::vector<RowJob>& jobs, const std::string& zipper, const std::string& label, Counts counts,
            int jobLimit, Report& out);

int zipRows(const Settings& s, const Options& o, Report& out)
{
    Counts counts;
    std::vector<RowJob> jobs;
    std::vector<int> blank;  // ticked rows with neither path: told in one line
    for (const StoredRow& r : s.rows) {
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
        ++number;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            problems.push_back(shownName(folder));
            continue;
        }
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
        if (name.empty()) {
            problems.push_back(shownName(folder) + " (it has no name to give its archive)");
            continue;
        }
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
    return runJobs(jobs, local(cZip::defaultZipperPath()), "Folder", {}, o.jobs, out);
}

int runJobs(const std::vector<RowJob>& jobs, const std::string& zipper, const std::string& label, Counts counts,
            int jobLimit, Report& out)
{
    const std::string plural = label == "Row" ? "Rows" : label + "s";
    std::string lower = label;
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    std::map<std::string, std::vector<int>> byArchive;
    for (const RowJob& j : jobs)
        byArchive[j.archive].push_back(j.row);
    std::vector<std::vector<int>> shared;
    for (const auto& [archive, rows] : byArchive)
        if (rows.size() > 1)
            shared.push_back(rows);
    std::sort(shared.begin(), shared.end());
    for (const std::vector<int>& rows : shared) {
        const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const RowJob& j) { return j.row == rows.front(); });
        out.line(plural + " " + rowNames(rows) + " name the same archive " + shownName(it->destination)
                 + ": they run one after the other, in " + lower + " order");
    }

    ZipperRun run(zipper, jobLimit);
    run.ticking = out.terminal();
    unsigned long long finishedBytes = 0;
    run.onEnd = [&](const RowJob& job, const RowEnd& end) {
        std::string text = label + " " + std::to_string(job.row) + ": " + shownName(job.destination) + ": "
            + outcomeOf(end, zipper, counts);
        if (end.kind != RowEnd::Kind::NeverStarted)
            text += (end.kind == RowEnd::Kind::Stopped ? " after " : " in ") + seconds(end.took);
        out.line(text);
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
        if (!out.terminal())
            return;
        unsigned long long bytes = finishedBytes;
        std::vector<int> rows;
        for (const RowJob* j : run.running()) {
            rows.push_back(j->row);
            bytes += writtenSoFar(j->destination);
        }
        std::string text = std::to_string(run.ended()) + " of " + std::to_string(run.started()) + " " + lower
            + "s done, " + bytesText(bytes) + " written";
        if (!rows.empty())
            text += "; zipping " + lower + (rows.size() > 1 ? "s " : " ") + rowNames(rows);
        out.status(text);
    };
    int stopSignal = 0;
    try {
        stopSignal = run.run(jobs);
    } catch (const std::exception& e) {
        out.endStatus();
        tellError(e.what());
        return 1;
    }
    out.endStatus();
    std::string last = std::to_string(counts.zipped) + " zipped, " + std::to_string(counts.unchanged) + " unchanged, "
        + std::to_string(counts.failed) + " failed, " + std::to_string(counts.skipped) + " skipped";
    if (stopSignal != 0)
        last = std::string("Stopped by SIG") + sigabbrev_np(stopSignal) + ": " + last + ", "
            + std::to_string(counts.stopped) + " stopped, " + std::to_string(counts.notStarted) + " not started";
    else
        last = "Done: " + last;
    out.line(last);
    const bool reported = out.finish();
    if (stopSignal != 0)
        return 128 + stopSignal;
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
