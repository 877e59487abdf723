#pragma once
// Turns file specifications into the list of files to zip and their entry names.
#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Reporter.h"
#include "posix/Fd.h"

namespace pkzip {

using quarno::posix::Fd;

bool hasWildcard(std::string_view s);

// A relative '/'-separated name with no empty, "." or ".." parts.
bool isSafeEntryName(std::string_view name);

// "*" matches any run of characters, "?" one character; a pattern ending in
// ".*" also matches what its part before ".*" matches, so "*.*" matches every name.
class NamePattern {
public:
    explicit NamePattern(std::string_view pattern);
    bool matches(std::string_view name) const;

private:
    std::vector<uint32_t> whole_, base_;  // base_: without the final ".*", when there is one
    bool hasBase_ = false;
    bool all_ = false;
};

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

struct SourceFile {
    std::string entryName;  // its name in the archive
    std::shared_ptr<const Folder> folder;  // null for a file named on its own
    std::string ownPath;  // the path of a file named on its own
    size_t leafAt = 0;  // entryName from here on is its name within `folder`
    struct stat st {};  // as listed, after following symbolic links

    std::string path() const;  // for messages
    const char* leaf() const { return entryName.c_str() + leafAt; }
};

// Opens a listed file for reading, never blocking on a FIFO.
int openSource(const SourceFile& f);

// open(2) for a path of any length: one longer than the system takes is opened piece by piece.
int openLongPath(const std::string& path, int flags);

// The longest entry name a ZIP archive can hold.
constexpr size_t kMaxEntryName = 0xFFFF;

class FileCollector {
public:
    FileCollector(bool recurse, Reporter& reporter) : recurse_(recurse), rep_(reporter) {}

    // Files with this identity (the archive, its lock file) are silently left out.
    void exclude(const struct stat& st) { excluded_.insert({st.st_dev, st.st_ino}); }
    // The name of this run's temporary file, silently left out too.
    void excludeName(std::string name) { excludedName_ = std::move(name); }

    // Adds what `spec` names; returns the number of files it matched, skipped ones included.
    // A file whose entry name was taken already is reported and dropped.
    size_t add(const std::string& spec);

    // Told of each file kept, which stays at that address for the collector's lifetime.
    std::function<void(const SourceFile&)> onFile;

private:
    using Id = std::pair<dev_t, ino_t>;
    void walk(const std::string& top, const NamePattern& pattern, size_t& matched);
    void addFile(SourceFile&& f, size_t& matched);
    void reportStatFailure(const std::string& path, int err, size_t& matched);

    bool recurse_;
    Reporter& rep_;
    std::set<Id> excluded_;
    std::string excludedName_;
    std::deque<SourceFile> files_;
    // Names are unique within one file specification: the index is only kept from the second on.
    size_t specs_ = 0;
    bool indexed_ = false;
    std::unordered_map<std::string_view, const SourceFile*> byName_;
};

}  // namespace pkzip
