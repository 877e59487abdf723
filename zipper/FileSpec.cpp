/*
 * Turns file, folder and wildcard specs into the list of files to zip, each with its entry name
 * and stat. FileCollector::add decides what a spec means and either hands one file to addFile or
 * lets walk list folders and pass on what NamePattern accepts. addFile is the one gate into
 * files_, where unwanted kinds, names and duplicates are dropped. Files found by walk share their
 * Folder objects, which rebuild paths through their parents and may keep a descriptor open, so
 * that openSource can open a file relative to it. The number of such descriptors is counted in
 * g_openFolders and limited by maxOpenFolders.
 */
#include "FileSpec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>

#include "Errors.h"
#include "SafeFiles.h"
#include "Uring.h"

namespace pkzip {

namespace {

// Code points, leniently: a byte that is not valid UTF-8 stands for itself.
std::vector<uint32_t> codePoints(std::string_view s)
{
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of bytes that follow it. For C3 A9, n is 1 and cp starts
        // as 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
        size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // A lone continuation byte (80 to BF) has n == 0 and fails here, as does a sequence cut
        // off by the end of the string, so s[i + k] below stays in range.
        bool ok = c < 0x80 || (n > 0 && c < 0xF8 && i + n < s.size());
        uint32_t cp = n == 3 ? c & 0x07u : n == 2 ? c & 0x0Fu : c & 0x1Fu;
        for (size_t k = 1; ok && k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // After a failed sequence only its first byte is consumed; the bytes behind it are tried
        // afresh and may start a valid character.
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

// Matches without recursion by going back to the latest star only. For "*ab" against "aab", the
// star first takes nothing, "a" matches and "b" fails on the second "a"; the star then takes one
// character and "ab" matches the rest.
template <typename Name>
bool globMatch(const std::vector<uint32_t>& p, const Name& s)
{
    size_t pi = 0, si = 0, starP = SIZE_MAX, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == static_cast<uint32_t>(s[si]))) {
            ++pi, ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (starP != SIZE_MAX) {
            // Let the latest star swallow one more character and try the rest of the pattern again
            // from there.
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    // The name is used up, so stars left in the pattern match nothing; anything else left over
    // means no match.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

std::string joinPath(const std::string& dir, std::string_view name)
{
    std::string p;
    p.reserve(dir.size() + 1 + name.size());
    p = dir;
    // No second slash after a top folder such as "/", and none before the name when `dir` is
    // empty.
    if (!p.empty() && p.back() != '/')
        p += '/';
    p += name;
    return p;
}

bool isAscii(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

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

struct DirEntry {
    std::string name;
    unsigned char type;
    // Byte order of the names, which gives walk the same order whatever order the file system
    // lists them in.
    bool operator<(const DirEntry& o) const { return name < o.name; }
};

// Every entry of the open folder `fd` but "." and "..". 0 or an errno value.
int readEntries(int fd, std::vector<DirEntry>& out)
{
#if defined(__linux__)
    // Straight from the kernel: opendir would add system calls for every folder.
    alignas(8) static thread_local char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Entries gathered before the error stay in `out`; walk warns and still goes through them.
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        // Records vary in length, so each one's d_reclen leads to the next. Names are copied out
        // before the buffer is filled again.
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            at += e->d_reclen;
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                out.push_back({e->d_name, e->d_type});
        }
    }
#else
    // closedir closes the descriptor it was given, and the caller still needs `fd`, hence the
    // duplicate.
    Fd copy(::dup(fd));
    DIR* d = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
    if (!d)
        return errno;
    copy.release();  // the DIR closes it
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared first and saved before closedir can change it.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            out.push_back({e->d_name, e->d_type});
    }
    const int err = errno;
    ::closedir(d);
    return err;
#endif
}

// Folders that hold their own descriptor: raised in walk when one is kept, lowered by ~Folder.
std::atomic<int> g_openFolders {0};
int maxOpenFolders()
{
    // Runs once per process and raises the soft descriptor limit to the hard one as a side effect.
    // With a hard limit of 4096 the result is 2048, and walk stops keeping folders open at 2048 -
    // 64 = 1984.
    static const int limit = [] {
        rlimit r {};
        if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
            r.rlim_cur = r.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &r);
        }
        ::getrlimit(RLIMIT_NOFILE, &r);
        // Leave most descriptors to the files being read and the archives.
        return r.rlim_cur == RLIM_INFINITY ? 4096 : static_cast<int>(std::min<rlim_t>(r.rlim_cur / 2, 65536));
    }();
    return limit;
}

}  // namespace

Folder::~Folder()
{
    // Only a folder that kept its descriptor was counted, so only such a one lowers the count.
    if (fd.valid()) {
        fd.reset();
        --g_openFolders;
    }
    // A chain of ten thousand parents is let go of here, not one destructor inside another.
    std::shared_ptr<const Folder> up = std::move(parent);
    // Each round lets go of one parent that nobody else refers to. A parent still shared ends the
    // loop, since its other owners keep the rest of the chain alive.
    while (up && up.use_count() == 1)
        up = std::move(up->parent);
}

// Collects the chain from this folder up to the top, then joins the names in reverse. The size
// counts a slash for every name, which is enough for a single allocation.
std::string Folder::path() const
{
    std::vector<const Folder*> chain;
    size_t size = 0;
    for (const Folder* f = this; f; f = f->parent.get()) {
        chain.push_back(f);
        size += f->name.size() + 1;
    }
    std::string p;
    p.reserve(size);
    for (size_t i = chain.size(); i-- > 0;) {
        if (!p.empty() && p.back() != '/')
            p += '/';
        p += chain[i]->name;
    }
    return p;
}

std::string SourceFile::path() const { return folder ? joinPath(folder->path(), leaf()) : ownPath; }

// Opens paths the kernel would refuse as too long by going down in steps, each shorter than
// PATH_MAX and relative to the directory reached before. Returns -1 with errno set on failure, as
// open does.
int openLongPath(const std::string& path, int flags)
{
    if (path.size() < PATH_MAX)
        return ::open(path.c_str(), flags);
#ifdef O_PATH
    // O_PATH asks for no read permission on the directories passed through, only the right to
    // search them.
    constexpr int kStep = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kStep = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    Fd dir;
    const auto base = [&] { return dir.valid() ? dir.get() : AT_FDCWD; };
    size_t at = 0;
    while (path.size() - at >= PATH_MAX) {
        // With a PATH_MAX of 4096 the slash is looked for at most 4094 bytes ahead, so the part
        // before it and its terminating null fit the limit.
        const size_t cut = path.rfind('/', at + PATH_MAX - 2);
        // Without a slash beyond `at`, a single name is longer than a step can take; going on
        // would yield an empty part or no progress.
        if (cut == std::string::npos || cut <= at) {
            errno = ENAMETOOLONG;
            return -1;
        }
        Fd next(::openat(base(), path.substr(at, cut - at).c_str(), kStep));
        if (!next.valid())
            return -1;
        dir = std::move(next);
        at = cut + 1;
    }
    return ::openat(base(), path.c_str() + at, flags);
}

// Goes through the folder's descriptor when it was kept, which spares resolving the path, and
// otherwise by full path. O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's
// place since it was listed, and O_NOCTTY keeps a terminal from becoming the controlling one.
int openSource(const SourceFile& f)
{
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    return f.folder && f.folder->fd.valid() ? ::openat(f.folder->fd.get(), f.leaf(), flags)
                                            : openLongPath(f.path(), flags);
}

NamePattern::NamePattern(std::string_view pattern) : whole_(codePoints(pattern))
{
    // A pattern ending in ".*" also accepts names without an extension: "read.*" gets the base
    // "read" and so matches both "read.me" and "read".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
        hasBase_ = true;
        base_ = codePoints(pattern.substr(0, pattern.size() - 2));
    }
    const auto onlyStars = [](const std::vector<uint32_t>& p) {
        return std::all_of(p.begin(), p.end(), [](uint32_t c) { return c == '*'; });
    };
    // "*" and "*.*" take every name and skip the matching. The pattern ".*" has an empty base and
    // does not count as such, so it still asks for a leading dot.
    all_ = (!whole_.empty() && onlyStars(whole_)) || (hasBase_ && !base_.empty() && onlyStars(base_));
}

bool NamePattern::matches(std::string_view name) const
{
    if (all_)
        return !name.empty();
    // ASCII bytes equal their code points, so the name is compared in place. Other names have to
    // be decoded first, or "?" would stand for one byte instead of one character.
    if (isAscii(name))
        return globMatch(whole_, name) || (hasBase_ && globMatch(base_, name));
    const auto s = codePoints(name);
    return globMatch(whole_, s) || (hasBase_ && globMatch(base_, s));
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Accepts relative names whose parts are all real names. "a//b" and "a/" fail on an empty part,
// "a/../b" on the "..", and "/a" on its leading slash.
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
    // Counted as matched although skipped, so that a spec whose file cannot be read differs from
    // one that found nothing.
    ++matched;
    rep_.warn(path,
              err == ELOOP              ? "symbolic link loop, skipped"
                  : err == ENAMETOOLONG ? errnoText(err) + ", skipped"
                                        : "cannot read: " + errnoText(err) + ", skipped");
}

void FileCollector::addFile(SourceFile&& f, size_t& matched)
{
    // Excluded files are left out before counting, so they do not make a spec match. Device and
    // inode recognise such a file under any path or hard link.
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
    // The name alone does not decide: the file is opened and skipped only when the marker is
    // found. One that cannot be opened goes on as an ordinary file.
    if (const std::string_view leaf = f.leaf(); leaf.size() > 1 && leaf[0] == '.' && leaf.ends_with(".pkzip-lock")) {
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
    // The first spec to use an entry name wins. Meeting the very same file again, as with "a.txt"
    // and "*.txt", is dropped silently; a different file with that name gets a warning.
    if (indexed_) {
        if (const auto it = byName_.find(f.entryName); it != byName_.end()) {
            const SourceFile& first = *it->second;
            if (first.st.st_dev != f.st.st_dev || first.st.st_ino != f.st.st_ino)
                rep_.warn(f.path(), "same entry name as \"" + first.path() + "\", skipped");
            return;
        }
    }
    // `f` is moved from here on. The index and onFile refer to the element inside files_, so it
    // must not move while they are in use.
    const SourceFile& kept = files_.emplace_back(std::move(f));
    if (indexed_)
        byName_.emplace(kept.entryName, &kept);
    if (onFile)
        onFile(kept);
}

size_t FileCollector::add(const std::string& spec)
{
    // The name index is built only when a second spec arrives. Within one spec, walk lists each
    // folder once, so entry names do not repeat and a single spec can do without it.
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
        // A path that is just absent returns 0 without a warning; only these errors are reported
        // here.
        if (errno == ELOOP || errno == ENAMETOOLONG || isResourceShortage(errno))
            reportStatFailure(spec, errno, matched);
        return matched;
    }
    if (S_ISDIR(st.st_mode)) {
        walk(spec, NamePattern("*"), matched);
        return matched;
    }
    // Only the last part becomes the entry name: "docs/a.txt" is stored as "a.txt", and so
    // collides with an "a.txt" given from another folder.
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

// Depth first and in name order, with a stack of its own rather than the call
// stack. Each real folder is listed once: reached again through another link, it
// is reported, and its files keep the names of the first path. A folder's
// descriptor stays open for its files while descriptors are plentiful; beyond
// that it is closed while a subfolder is listed and found again through "..".
void FileCollector::walk(const std::string& top, const NamePattern& pattern, size_t& matched)
{
    struct Frame {
        std::shared_ptr<const Folder> folder;
        // Borrowed from `own` or from the Folder, whichever holds the descriptor; -1 while it is
        // closed for a subfolder.
        int fd;
        Fd own;  // fd when the folder does not keep it for its files: closed while a subfolder is listed
        Id id;
        std::vector<DirEntry> entries;
        size_t next;
        // Length of the entry name prefix for this folder, to which `prefix` is cut back when the
        // walk returns to it.
        size_t prefixLen;
        // Of entries that are not folders, taken in one batch where the system can.
        std::vector<struct stat> stats;
        std::vector<int> statErrs;
    };
    // Kept for every folder listed, until the walk ends. onStack tells a loop into a folder still
    // being walked from a second way into a finished one.
    struct Visit {
        std::shared_ptr<const Folder> folder;
        bool onStack;
    };
    std::map<Id, Visit> visited;
    std::vector<Frame> stack;
    std::string prefix;

    // Files the pattern wants, and what may turn out to be a folder.
    const auto needsStat = [&](const DirEntry& e) {
        // A known folder needs no stat. A link or an entry of unknown type is looked at even if
        // its name is not wanted, because it may lead to a folder to descend into.
        return e.type != DT_DIR
            && (pattern.matches(e.name) || (recurse_ && (e.type == DT_LNK || e.type == DT_UNKNOWN)));
    };
    // Opens folder `name` of `parent` (the top folder when parent is null) and puts it on the stack.
    const auto enter = [&](int parentFd, const std::shared_ptr<const Folder>& parent, const std::string& name) {
        const auto shown = [&] { return parent ? joinPath(parent->path(), name) : name; };
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        Fd fd(parent ? ::openat(parentFd, name.c_str(), kFlags) : openLongPath(name, kFlags));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            const int err = errno;
            if (isResourceShortage(err))
                failForShortage(shown(), "cannot read folder", err);
            rep_.warn(shown(),
                      err == ELOOP ? "symbolic link loop, skipped"
                                   : "cannot read folder: " + errnoText(err) + ", skipped");
            return;
        }
        const Id id {st.st_dev, st.st_ino};
        if (const auto it = visited.find(id); it != visited.end()) {
            rep_.warn(shown(),
                      it->second.onStack
                          ? "symbolic link loop, not followed"
                          : "the same folder as \"" + it->second.folder->path() + "\", not listed again");
            return;
        }
        std::vector<DirEntry> entries;
        if (const int e = readEntries(fd.get(), entries)) {
            if (isResourceShortage(e))
                failForShortage(shown(), "cannot read folder", e);
            rep_.warn(shown(), "cannot read folder: " + errnoText(e));
        }
        std::sort(entries.begin(), entries.end());
        std::vector<struct stat> stats;
        std::vector<int> statErrs;
        // Fetches the stats in one batch when a ring is available. If that fails, or only one is
        // needed, `stats` stays empty and the main loop calls fstatat for each entry.
        if (Uring* ring = Uring::ofThisThread()) {
            std::vector<const char*> names;
            std::vector<size_t> which;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (needsStat(entries[i])) {
                    names.push_back(entries[i].name.c_str());
                    which.push_back(i);
                }
            }
            std::vector<struct stat> got;
            std::vector<int> errs;
            if (names.size() > 1 && ring->statAll(fd.get(), names, got, errs)) {
                stats.resize(entries.size());
                statErrs.assign(entries.size(), 0);
                // Results come back in the order asked for and are put at their entry's own index:
                // if entries 1 and 3 needed a stat, got[1] goes to stats[3].
                for (size_t j = 0; j < which.size(); ++j) {
                    stats[which[j]] = got[j];
                    statErrs[which[j]] = errs[j];
                }
            }
        }
        // Its files keep the folder open for their reader unless too many are open already.
        const bool keep = g_openFolders.load() < maxOpenFolders() - 64;
        if (keep)
            ++g_openFolders;
        // Taken before the descriptor passes to the Folder or the frame; the number is the same
        // with either owner.
        const int raw = fd.get();
        auto folder = std::make_shared<const Folder>(parent, name, keep ? fd.release() : -1);
        visited.emplace(id, Visit {folder, true});
        // The child is already open, so the parent's unshared descriptor can go. This way deep
        // trees do not use one descriptor per level beyond the limit.
        if (!stack.empty() && stack.back().own.valid()) {
            stack.back().own.reset();
            stack.back().fd = -1;
        }
        stack.push_back({std::move(folder), raw, std::move(fd), id, std::move(entries), 0, prefix.size(),
                         std::move(stats), std::move(statErrs)});
    };
    // Finds the folder of the top frame again after one of its subfolders was listed.
    const auto reopen = [&](Frame& f, int childFd) {
        // Device and inode prove that the descriptor is the folder the frame was listing, not
        // another one now found at that place.
        const auto same = [&](int fd) {
            struct stat st {};
            return fd >= 0 && ::fstat(fd, &st) == 0 && Id {st.st_dev, st.st_ino} == f.id;
        };
        Fd fd(::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!same(fd.get())) {  // reached through a link: ".." is elsewhere
            fd.reset();
            fd.reset(openLongPath(f.folder->path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (same(fd.get())) {
            f.fd = fd.get();
            f.own = std::move(fd);
            return;
        }
        // A descriptor that opened but failed the comparison means that the path now leads to
        // another folder, which is reported as not found.
        const int err = fd.valid() ? ENOENT : errno;
        if (isResourceShortage(err))
            failForShortage(f.folder->path(), "cannot read folder", err);
        fd.reset();
        if (f.next < f.entries.size())
            rep_.warn(f.folder->path(), "cannot read folder: " + errnoText(err) + ", rest skipped");
        // Marks the frame as finished, so the main loop pops it instead of using a missing
        // descriptor.
        f.next = f.entries.size();
    };

    enter(AT_FDCWD, nullptr, top);
    while (!stack.empty()) {
        Frame& fr = stack.back();
        // Drops what a subfolder added, also when it could not be entered: "a/b/" goes back to
        // "a/". The top folder has length 0, so its own name is not part of entry names.
        prefix.resize(fr.prefixLen);
        if (fr.next == fr.entries.size()) {
            visited[fr.id].onStack = false;
            const int fd = fr.fd;
            const Fd own = std::move(fr.own);  // open until the parent is found again through it
            stack.pop_back();
            // Only a parent whose descriptor was closed for this subfolder has to be found again.
            if (!stack.empty() && stack.back().fd < 0)
                reopen(stack.back(), fd);
            continue;
        }
        // Advanced before descending, since the frame may have moved by the time a subfolder has
        // been entered.
        const size_t at = fr.next++;
        const DirEntry& e = fr.entries[at];
        const auto descend = [&](const Frame& from, const std::string& name) {
            if (!recurse_)
                return;
            // The 1 is for the slash. A folder whose prefix alone exceeds the limit could yield no
            // usable entry name.
            if (prefix.size() + name.size() + 1 > kMaxEntryName) {
                rep_.warn(joinPath(from.folder->path(), name), errnoText(ENAMETOOLONG) + ", skipped");
                return;
            }
            // Copies, because enter pushes onto the stack and may move the frame that `from`
            // refers to.
            const std::shared_ptr<const Folder> parent = from.folder;
            const int parentFd = from.fd;
            prefix += name;
            prefix += '/';
            enter(parentFd, parent, name);  // may move the frames: `from` is not used after this
        };
        if (e.type == DT_DIR) {
            const std::string name = e.name;
            descend(fr, name);
            continue;
        }
        if (!needsStat(e))
            continue;
        const bool wanted = pattern.matches(e.name);
        SourceFile f;
        f.entryName = prefix + e.name;
        // Where the file's own name starts in entryName: 4 for "sub/a.txt".
        f.leafAt = prefix.size();
        f.folder = fr.folder;
        // Either source of the stat follows links, so a link to a file is added with its target's
        // size, time and type.
        int statErr = 0;
        if (!fr.stats.empty()) {
            statErr = fr.statErrs[at];
            f.st = fr.stats[at];
        } else if (::fstatat(fr.fd, e.name.c_str(), &f.st, 0) != 0) {
            statErr = errno;
        }
        if (statErr != 0) {
            // A link looked at only in case it was a folder fails silently; nobody asked for it by
            // name.
            if (wanted)
                reportStatFailure(f.path(), statErr, matched);
            continue;
        }
        // Reached by links to folders and by entries whose type the file system did not tell.
        if (S_ISDIR(f.st.st_mode)) {
            const std::string name = e.name;
            descend(fr, name);
        } else if (wanted) {
            addFile(std::move(f), matched);
        }
    }
}

}  // namespace pkzip
