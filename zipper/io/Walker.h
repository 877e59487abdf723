#pragma once
// Lists the files of a folder tree that a name pattern wants, and how to open them again.
#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ListedStat.h"
#include "base/Reporter.h"
#include "io/NamePattern.h"
#include "posix/Fd.h"

namespace pkzip {

using quarno::posix::Fd;

// How many folders a listing keeps open at most (the rest are opened again by path); the
// first call raises the process's soft limit on descriptors to its hard one.
int maxOpenFolders();

// A folder whose files wait to be read, kept open so that opening them does not
// walk the whole path again; fd holds none when too many are open already. Known by its
// name within its parent, so that a deep tree costs memory linear in its depth.
struct Folder {
    Folder(std::shared_ptr<const Folder> up, std::string ownName, int f)
        : parent(std::move(up)),
          name(std::move(ownName)),
          fd(f)
    {}
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string path() const;  // the top folder's name is the path it was given by
    mutable std::shared_ptr<const Folder> parent;  // mutable: let go of one by one, not recursively
    std::string name;
    Fd fd;
};

// A listed file; its texts belong to the collector that listed it, and so does its folder.
// A million of them cost 80 bytes each and their names.
struct SourceFile {
    const char* name = nullptr;  // its name in the archive, followed by a NUL (and, when it is
                                 // named on its own, by its path and a NUL)
    uint16_t nameLen = 0;
    uint16_t leafAt = 0;  // the name from here on is its name within `folder`
    const Folder* folder = nullptr;  // null for a file named on its own
    ListedStat st;  // as listed, after following symbolic links

    std::string_view entryName() const { return {name, nameLen}; }
    // The path of a file named on its own; empty for one listed in a folder.
    std::string_view ownPath() const { return folder ? std::string_view() : std::string_view(name + nameLen + 1); }
    std::string path() const;  // for messages
    const char* leaf() const { return name + leafAt; }
};

// `dir` and `name` with one '/' between.
std::string joinPath(const std::string& dir, std::string_view name);

// The path of a file in `folder` named `leaf`, or, without a folder, the path it was named by.
std::string listedPath(const Folder* folder, std::string_view leaf, std::string_view ownPath);
// Opens such a file for reading, relative to its folder while that is open, never blocking on a
// FIFO. `leaf` ends with a NUL.
int openListed(const Folder* folder, const char* leaf, std::string_view ownPath);
inline int openSource(const SourceFile& f) { return openListed(f.folder, f.leaf(), f.ownPath()); }

// open(2) for a path of any length: one longer than the system takes is opened piece by piece.
int openLongPath(const std::string& path, int flags);

// The longest entry name a ZIP archive can hold.
constexpr size_t kMaxEntryName = 0xFFFF;

// Depth first and in name order, with a stack of its own rather than the call
// stack. Each real folder is listed once: reached again through another link, it
// is reported, and its files keep the names of the first path. A folder's
// descriptor stays open for its files while descriptors are plentiful; beyond
// that it is closed while a subfolder is listed and found again through "..".
class Walker {
public:
    // Told of each file the pattern wants (its kind not yet checked): its folder, the entry
    // name of that folder with its '/', its name there and its stat; and of each such name
    // that could not be stat'ed (an errno value).
    using FileFound = std::function<void(const std::shared_ptr<const Folder>& folder, std::string_view prefix,
                                         std::string_view leaf, const struct stat& st)>;
    using StatFailed = std::function<void(const std::string& path, int err)>;

    Walker(const NamePattern& pattern, bool recurse, Reporter& reporter, FileFound onFile, StatFailed onStatFailure);
    // Lists the folder `top` (and its subfolders when recursing).
    void run(const std::string& top);

private:
    using Id = std::pair<dev_t, ino_t>;
    struct DirEntry {
        std::string name;
        unsigned char type;
        bool operator<(const DirEntry& o) const { return name < o.name; }
    };
    struct Frame {
        std::shared_ptr<const Folder> folder;
        int fd;
        Fd own;  // fd when the folder does not keep it for its files: closed while a subfolder is listed
        Id id;
        std::vector<DirEntry> entries;
        size_t next;
        size_t prefixLen;
    };
    struct Visit {
        std::shared_ptr<const Folder> folder;
        bool onStack;
    };

    static int readEntries(int fd, std::vector<DirEntry>& out);
    bool needsStat(const DirEntry& e) const;
    void enter(int parentFd, const std::shared_ptr<const Folder>& parent, const std::string& name);
    void leave();
    void reopen(Frame& f, int childFd);
    void visit(Frame& fr, size_t at);
    void descend(const Frame& from, const std::string& name);

    const NamePattern& pattern_;
    bool recurse_;
    Reporter& rep_;
    FileFound onFile_;
    StatFailed onStatFailure_;
    std::map<Id, Visit> visited_;
    std::vector<Frame> stack_;
    std::string prefix_;  // the entry name of the folder listed, with its '/'
};

}  // namespace pkzip
