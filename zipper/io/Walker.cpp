/*
 * Finds the files in a top folder, and below it when recursing, whose names match a pattern, and
 * hands each to a callback with its folder, prefix and stat. run() works on an explicit stack of
 * frames instead of recursion: enter() pushes a folder with its entries read and sorted, visit()
 * handles one entry, and leave() pops a finished folder and gets its parent's descriptor back if
 * that was closed. visited_ knows folders by device and inode, which ends link loops. A count
 * shared by all walkers rations the descriptors kept open for readers.
 */
#include "io/Walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/Errors.h"
#include "posix/TerminalText.h"

namespace pkzip {

std::string joinPath(const std::string& dir, std::string_view name)
{
    std::string p;
    p.reserve(dir.size() + 1 + name.size());
    p = dir;
    if (!p.empty() && p.back() != '/')
        p += '/';
    p += name;
    return p;
}

namespace {

// Counts the Folder objects that hold a descriptor, over all threads: enter() adds one when it
// hands a Folder its descriptor, and the destructor takes it off.
std::atomic<int> g_openFolders {0};

}  // namespace

int maxOpenFolders()
{
    // Worked out once, trying to raise the soft limit to the hard one first. A resulting limit of
    // 1024 gives 512, and 1048576 is capped at 65536.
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

Folder::~Folder()
{
    if (fd.valid()) {
        fd.reset();
        --g_openFolders;
    }
    // A chain of ten thousand parents is let go of here, not one destructor inside another.
    std::shared_ptr<const Folder> up = std::move(parent);
    // Stops at the first folder that something else still holds; that holder lets go of the rest.
    while (up && up.use_count() == 1)
        up = std::move(up->parent);
}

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

std::string listedPath(const Folder* folder, std::string_view leaf, std::string_view ownPath)
{
    return folder ? joinPath(folder->path(), leaf) : std::string(ownPath);
}

std::string SourceFile::path() const { return listedPath(folder, leaf(), ownPath()); }

int openLongPath(const std::string& path, int flags)
{
    if (path.size() < PATH_MAX)
        return ::open(path.c_str(), flags);
#ifdef O_PATH
    // O_PATH can pass through a folder that may be searched but not read.
    constexpr int kStep = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kStep = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    Fd dir;
    const auto base = [&] { return dir.valid() ? dir.get() : AT_FDCWD; };
    size_t at = 0;
    while (path.size() - at >= PATH_MAX) {
        // Cuts at the last slash that keeps the piece below PATH_MAX. With a PATH_MAX of 4096 and
        // a path of 5000 bytes whose last slash in reach is at 4090, bytes 0 to 4089 are opened as
        // a folder and the 909 bytes from 4091 on go to the final openat.
        const size_t cut = path.rfind('/', at + PATH_MAX - 2);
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

int openListed(const Folder* folder, const char* leaf, std::string_view ownPath)
{
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    return folder && folder->fd.valid() ? ::openat(folder->fd.get(), leaf, flags)
                                        : openLongPath(listedPath(folder, leaf, ownPath), flags);
}

// Every entry of the open folder `fd` but "." and "..". 0 or an errno value.
int Walker::readEntries(int fd, std::vector<DirEntry>& out)
{
#if defined(__linux__)
    // Straight from the kernel: opendir would add system calls for every folder.
    alignas(8) static thread_local char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // Entries read before a failure stay in `out`, and enter() still lists them after its
        // warning.
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            at += e->d_reclen;
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                out.push_back({e->d_name, e->d_type});
        }
    }
#else
    Fd copy(::dup(fd));
    DIR* d = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
    if (!d)
        return errno;
    copy.release();  // the DIR closes it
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

Walker::Walker(const NamePattern& pattern, bool recurse, Reporter& reporter, FileFound onFile, StatFailed onStatFailure)
    : pattern_(pattern),
      recurse_(recurse),
      rep_(reporter),
      onFile_(std::move(onFile)),
      onStatFailure_(std::move(onStatFailure))
{}

// Files the pattern wants, and what may turn out to be a folder.
bool Walker::needsStat(const DirEntry& e) const
{
    // A known folder needs no stat. When recursing, a link or an entry of unknown type is looked
    // at even if its name does not match, as it may turn out to be a folder.
    return e.type != DT_DIR && (pattern_.matches(e.name) || (recurse_ && (e.type == DT_LNK || e.type == DT_UNKNOWN)));
}

// Opens folder `name` of `parent` (the top folder when parent is null) and puts it on the stack.
void Walker::enter(int parentFd, const std::shared_ptr<const Folder>& parent, const std::string& name)
{
    const auto shown = [&] { return parent ? joinPath(parent->path(), name) : name; };
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    Fd fd(parent ? ::openat(parentFd, name.c_str(), kFlags) : openLongPath(name, kFlags));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        const int err = errno;
        if (isResourceShortage(err))
            failForShortage(shown(), "cannot read folder", err);
        rep_.warn(shown(),
                  err == ELOOP ? "symbolic link loop, skipped" : "cannot read folder: " + errnoText(err) + ", skipped");
        return;
    }
    const Id id {st.st_dev, st.st_ino};
    // A folder still on the stack is the current one or an ancestor of it, so entering it again
    // would never end; one already left was merely reached a second way.
    if (const auto it = visited_.find(id); it != visited_.end()) {
        rep_.warn(shown(),
                  it->second.onStack ? "symbolic link loop, not followed"
                                     : "the same folder as " + quarno::posix::quotedName(it->second.folder->path())
                          + ", not listed again");
        return;
    }
    std::vector<DirEntry> entries;
    if (const int e = readEntries(fd.get(), entries)) {
        if (isResourceShortage(e))
            failForShortage(shown(), "cannot read folder", e);
        rep_.warn(shown(), "cannot read folder: " + errnoText(e));
    }
    std::sort(entries.begin(), entries.end());
    // Its files keep the folder open for their reader unless too many are open already.
    const bool keep = g_openFolders.load() < maxOpenFolders() - 64;
    if (keep)
        ++g_openFolders;
    // The frame works through this number in either case: a kept descriptor belongs to the Folder,
    // any other to the frame's `own`.
    const int raw = fd.get();
    auto folder = std::make_shared<const Folder>(parent, name, keep ? fd.release() : -1);
    visited_.emplace(id, Visit {folder, true});
    // The child is open and read by now, so a parent frame that owns its descriptor can close it.
    // However deep the tree, only the top frame holds one this way; leave() has it opened again.
    if (!stack_.empty() && stack_.back().own.valid()) {
        stack_.back().own.reset();
        stack_.back().fd = -1;
    }
    stack_.push_back({std::move(folder), raw, std::move(fd), id, std::move(entries), 0, prefix_.size()});
}

// Takes the top frame, all of it listed, off the stack.
void Walker::leave()
{
    Frame& fr = stack_.back();
    visited_[fr.id].onStack = false;
    // A kept descriptor outlives the pop, because visited_ still holds its folder.
    const int fd = fr.fd;
    const Fd own = std::move(fr.own);  // open until the parent is found again through it
    stack_.pop_back();
    if (!stack_.empty() && stack_.back().fd < 0)
        reopen(stack_.back(), fd);
}

// Finds the folder of the top frame again after one of its subfolders was listed.
void Walker::reopen(Frame& f, int childFd)
{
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
    // A folder that opened but has another device or inode was moved or replaced, and counts as
    // gone.
    const int err = fd.valid() ? ENOENT : errno;
    if (isResourceShortage(err))
        failForShortage(f.folder->path(), "cannot read folder", err);
    fd.reset();
    if (f.next < f.entries.size())
        rep_.warn(f.folder->path(), "cannot read folder: " + errnoText(err) + ", rest skipped");
    // Makes run() leave this frame next, since its entries cannot be looked up without a
    // descriptor.
    f.next = f.entries.size();
}

void Walker::descend(const Frame& from, const std::string& name)
{
    if (!recurse_)
        return;
    if (prefix_.size() + name.size() + 1 > kMaxEntryName) {
        rep_.warn(joinPath(from.folder->path(), name), errnoText(ENAMETOOLONG) + ", skipped");
        return;
    }
    const std::shared_ptr<const Folder> parent = from.folder;
    const int parentFd = from.fd;
    prefix_ += name;
    prefix_ += '/';
    enter(parentFd, parent, name);  // may move the frames: `from` is not used after this
}

// Entry `at` of the top frame: a file to hand on, or a folder to descend into.
void Walker::visit(Frame& fr, size_t at)
{
    const DirEntry& e = fr.entries[at];
    if (e.type == DT_DIR) {
        const std::string name = e.name;
        descend(fr, name);
        return;
    }
    if (!needsStat(e))
        return;
    const bool wanted = pattern_.matches(e.name);
    struct stat st {};
    // Flags of 0 follow links: a link to a folder is descended into, and a link to a file is
    // handed on under the link's name with the target's stat. A link that leads nowhere is
    // reported only if its name matches.
    if (::fstatat(fr.fd, e.name.c_str(), &st, 0) != 0) {
        if (wanted)
            onStatFailure_(joinPath(fr.folder->path(), e.name), errno);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        const std::string name = e.name;
        descend(fr, name);
    } else if (wanted) {
        onFile_(fr.folder, prefix_, e.name, st);
    }
}

// visited_ lasts from one call to the next, so a later top folder that was already listed only
// draws a warning.
void Walker::run(const std::string& top)
{
    enter(AT_FDCWD, nullptr, top);
    while (!stack_.empty()) {
        Frame& fr = stack_.back();
        // Drops what descend() appended for the last subfolder, even one that enter() then turned
        // away.
        prefix_.resize(fr.prefixLen);
        // The index moves on before visit() runs, because a folder pushed there may move the
        // frames, after which `fr` must not be touched.
        if (fr.next == fr.entries.size())
            leave();
        else
            visit(fr, fr.next++);
    }
}

}  // namespace pkzip
