/*
 * Turns each specification given to add() into a folder walk or a single file, and sends both
 * through addFile(), which leaves a file out, reports it or keeps it in files_. The walk's
 * callbacks share add()'s matched counter, so what was skipped with a message still counts. files_
 * is a deque because byName_ and the receiver of onFile hold pointers to its elements, which must
 * not move as it grows.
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

// Looks at one '/'-separated part at a time: "a/b" passes, while "a//b" and "a/" fail on an empty
// part and "a/../b" on its middle one.
bool isSafeEntryName(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return false;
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
    // Counted although unusable, so that add() does not return 0 for a specification that did name
    // something.
    ++matched;
    rep_.warn(path,
              err == ELOOP              ? "symbolic link loop, skipped"
                  : err == ENAMETOOLONG ? errnoText(err) + ", skipped"
                                        : "cannot read: " + errnoText(err) + ", skipped");
}

void FileCollector::addFile(const std::shared_ptr<const Folder>& folder, std::string_view prefix, std::string_view leaf,
                            const struct stat& st, std::string_view ownPath, size_t& matched)
{
    // Tested before the count goes up: a specification that names nothing but excluded files
    // returns 0.
    if (excluded_.count({st.st_dev, st.st_ino}) || (!excludedName_.empty() && leaf == excludedName_))
        return;
    ++matched;
    const auto shown = [&] { return listedPath(folder.get(), leaf, ownPath); };
    if (!S_ISREG(st.st_mode)) {
        rep_.warn(shown(), kindOf(st.st_mode) + ", skipped");
        return;
    }
    // Another zipper's files, told apart from a user's by the form of the name or the marker inside.
    if (isTempFileName(leaf)) {
        rep_.note(shown(), "temporary file of a zipper, skipped");
        return;
    }
    // The name alone does not decide: a file of this name without the marker, or one that cannot
    // be opened, goes on as an ordinary file.
    if (leaf.size() > 1 && leaf[0] == '.' && leaf.ends_with(".pkzip-lock")) {
        const Fd fd(openListed(folder.get(), std::string(leaf).c_str(), ownPath));
        if (fd.valid() && hasLockMarker(fd.get())) {
            rep_.note(shown(), "lock file of a zipper, skipped");
            return;
        }
    }
    // Has to come before the length and the leaf's offset are narrowed to 16 bits below.
    if (prefix.size() + leaf.size() > kMaxEntryName) {
        rep_.warn(shown(), errnoText(ENAMETOOLONG) + ", skipped");
        return;
    }
    SourceFile f;
    f.folder = folder.get();
    f.st = st;
    // Left behind in the arena when the file is not kept: that is rare.
    if (folder) {
        f.name = texts_.add(prefix, leaf).data();
    } else {
        // A file without a folder keeps two texts in one: the leaf, a NUL, then the path as given.
        // "docs/a.txt" is stored as "a.txt", NUL, "docs/a.txt", with nameLen 5 covering only the
        // first.
        std::string both(leaf);
        both.push_back('\0');
        f.name = texts_.add(both, ownPath).data();
    }
    f.nameLen = static_cast<uint16_t>(prefix.size() + leaf.size());
    f.leafAt = static_cast<uint16_t>(prefix.size());
    if (!isSafeEntryName(f.entryName())) {
        rep_.warn(f.path(), "no safe entry name, skipped");
        return;
    }
    if (indexed_) {
        if (const auto it = byName_.find(f.entryName()); it != byName_.end()) {
            const SourceFile& first = *it->second;
            // The same device and inode mean one file reached twice, which is dropped without a
            // word; only a different file under a taken name is worth a warning.
            if (first.st.st_dev != f.st.st_dev || first.st.st_ino != f.st.st_ino)
                rep_.warn(f.path(), "same entry name as " + quarno::posix::quotedName(first.path()) + ", skipped");
            return;
        }
    }
    const SourceFile& kept = files_.emplace_back(f);
    // SourceFile holds a bare pointer to its folder, so the shared pointer is kept here. Comparing
    // with the last one is enough to avoid repeats while files of one folder follow each other.
    if (folder && (folders_.empty() || folders_.back() != folder))
        folders_.push_back(folder);
    if (indexed_)
        byName_.emplace(kept.entryName(), &kept);
    if (onFile)
        onFile(kept);
}

size_t FileCollector::add(const std::string& spec)
{
    // On the second call files_ holds just what the first one kept, so the index starts complete
    // and addFile() extends it from then on.
    if (specs_++ > 0 && !indexed_) {
        for (const SourceFile& f : files_)
            byName_.emplace(f.entryName(), &f);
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
        // Other errors, such as a missing file, are left to the caller, who sees a count of 0.
        if (errno == ELOOP || errno == ENAMETOOLONG || isResourceShortage(errno))
            reportStatFailure(spec, errno, matched);
        return matched;
    }
    if (S_ISDIR(st.st_mode)) {
        walk(spec, NamePattern("*"), matched);
        return matched;
    }
    std::string name = spec;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    // Folders in the specification do not enter the entry name: "docs/a.txt" becomes "a.txt", and
    // the full path travels separately as ownPath.
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    addFile(nullptr, {}, name, st, spec, matched);
    return matched;
}

void FileCollector::walk(const std::string& top, const NamePattern& pattern, size_t& matched)
{
    Walker(
        pattern, recurse_, rep_,
        [&](const std::shared_ptr<const Folder>& folder, std::string_view prefix, std::string_view leaf,
            const struct stat& st) { addFile(folder, prefix, leaf, st, {}, matched); },
        [&](const std::string& path, int err) { reportStatFailure(path, err, matched); })
        .run(top);
}

}  // namespace pkzip
