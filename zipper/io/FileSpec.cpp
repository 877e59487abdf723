/*
 * Gathers the files to zip from one specification after another and settles which of them are
 * kept. A specification is either walked as a folder or pattern, or taken as a single file; both
 * ways end in addFile, which filters, counts and stores. From the second specification on, an
 * index of entry names catches duplicates. The index points into the deque of kept files, so that
 * deque may only grow at its end.
 */
#include "io/FileSpec.h"

#include <cerrno>

#include "base/Errors.h"
#include "io/SafeFiles.h"
#include "posix/TerminalText.h"

namespace pkzip {

namespace {

std::string kindOf(mode_t m)
{
    if (S_ISFIFO(m))
        return "a FIFO";
    if (S_ISSOCK(m))
        return "a socket";
    if (S_ISCHR(m) || S_ISBLK(m))
        return "a device";
    if (S_ISDIR(m))
        return "a folder";
    return "not a regular file";
}

}  // namespace

bool isSafeEntryName(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
    // Looks at each part between slashes. "a//b" and "a/" are refused for an empty part, while
    // "a..b" passes because only a whole part of ".." counts.
    size_t start = 0;
    while (true) {
        const size_t end = name.find('/', start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

void FileCollector::reportStatFailure(const std::string& path, int err, size_t& matched)
{
    if (isResourceShortage(err))
        failForShortage(path, "cannot read", err);
    // Counted as matched although skipped, so the caller can tell a file that failed from a
    // specification that found nothing.
    ++matched;
    rep_.warn(path,
              err == ELOOP              ? "symbolic link loop, skipped"
                  : err == ENAMETOOLONG ? errnoText(err) + ", skipped"
                                        : "cannot read: " + errnoText(err) + ", skipped");
}

void FileCollector::addFile(SourceFile&& f, size_t& matched)
{
    // Stands before the count, so a specification that finds only the archive itself matches
    // nothing. The temporary file is known by name alone, in whatever folder it turns up.
    if (excluded_.count({f.st.st_dev, f.st.st_ino}) || (!excludedName_.empty() && f.leaf() == excludedName_))
        return;
    ++matched;
    if (!S_ISREG(f.st.st_mode)) {
        rep_.warn(f.path(), kindOf(f.st.st_mode) + ", skipped");
        return;
    }
    // Another zipper's files, told apart from a user's by the form of the name or the marker inside.
    if (isTempFileName(f.leaf())) {
        rep_.note(f.path(), "temporary file of a zipper, skipped");
        return;
    }
    if (const std::string_view leaf = f.leaf(); leaf.size() > 1 && leaf[0] == '.' && leaf.ends_with(".pkzip-lock")) {
        // Only a file with a fitting name is opened. One without the marker, or one that cannot be
        // opened here, goes on through the checks like any other file.
        const Fd fd(openSource(f));
        if (fd.valid() && hasLockMarker(fd.get())) {
            rep_.note(f.path(), "lock file of a zipper, skipped");
            return;
        }
    }
    if (f.entryName.size() > kMaxEntryName) {
        rep_.warn(f.path(), errnoText(ENAMETOOLONG) + ", skipped");
        return;
    }
    if (!isSafeEntryName(f.entryName)) {
        rep_.warn(f.path(), "no safe entry name, skipped");
        return;
    }
    if (indexed_) {
        if (const auto it = byName_.find(f.entryName); it != byName_.end()) {
            const SourceFile& first = *it->second;
            // The same file reached twice, by device and inode, is dropped without a word; only a
            // different file with the same entry name is worth a warning.
            if (first.st.st_dev != f.st.st_dev || first.st.st_ino != f.st.st_ino)
                rep_.warn(f.path(), "same entry name as " + quarno::posix::quotedName(first.path()) + ", skipped");
            return;
        }
    }
    // A deque does not move its elements when it grows at the end, so the index's pointers and
    // string_view keys, and the references given to onFile, stay valid. From here on `f` is moved
    // from, so use `kept`.
    const SourceFile& kept = files_.emplace_back(std::move(f));
    if (indexed_)
        byName_.emplace(kept.entryName, &kept);
    if (onFile)
        onFile(kept);
}

size_t FileCollector::add(const std::string& spec)
{
    // The second call first indexes what the first one kept; later files are indexed by addFile as
    // they come.
    if (specs_++ > 0 && !indexed_) {
        for (const SourceFile& f : files_)
            byName_.emplace(f.entryName, &f);
        indexed_ = true;
    }
    size_t matched = 0;
    struct stat st {};
    const size_t slash = spec.rfind('/');
    const std::string last = spec.substr(slash == std::string::npos ? 0 : slash + 1);
    // A wildcard in the last part is a pattern, even where a file has that very name.
    if (hasWildcard(last)) {
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : spec.substr(0, slash);
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            walk(dir, NamePattern(last), matched);
        else if (isResourceShortage(errno))
            failForShortage(dir, "cannot read folder", errno);
        return matched;
    }
    if (::stat(spec.c_str(), &st) != 0) {
        // Other failures, such as a missing file, give no message here and simply return zero
        // matches.
        if (errno == ELOOP || errno == ENAMETOOLONG || isResourceShortage(errno))
            reportStatFailure(spec, errno, matched);
        return matched;
    }
    if (S_ISDIR(st.st_mode)) {
        walk(spec, NamePattern("*"), matched);
        return matched;
    }
    // A file named directly is stored under its last part alone: "docs/a.txt" becomes "a.txt".
    // Files from two folders can therefore clash, which the index catches.
    std::string name = spec;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    SourceFile f;
    f.entryName = std::move(name);
    f.ownPath = spec;
    f.st = st;
    addFile(std::move(f), matched);
    return matched;
}

void FileCollector::walk(const std::string& top, const NamePattern& pattern, size_t& matched)
{
    // Both callbacks hold `matched` by reference, which is sound because the walk ends before this
    // returns.
    Walker(
        pattern, recurse_, rep_, [&](SourceFile&& f) { addFile(std::move(f), matched); },
        [&](const std::string& path, int err) { reportStatFailure(path, err, matched); })
        .run(top);
}

}  // namespace pkzip
