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

#include "base/Reporter.h"
#include "base/TextArena.h"
#include "io/NamePattern.h"
#include "io/Walker.h"

namespace pkzip {

// A relative '/'-separated name with no empty, "." or ".." parts.
bool isSafeEntryName(std::string_view name);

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
    // `folder` null: a file named on its own, at `ownPath`, its entry name `leaf`.
    void addFile(const std::shared_ptr<const Folder>& folder, std::string_view prefix, std::string_view leaf,
                 const struct stat& st, std::string_view ownPath, size_t& matched);
    void reportStatFailure(const std::string& path, int err, size_t& matched);

    bool recurse_;
    Reporter& rep_;
    std::set<Id> excluded_;
    std::string excludedName_;
    std::deque<SourceFile> files_;
    TextArena texts_;  // the files' names
    std::vector<std::shared_ptr<const Folder>> folders_;  // those of the files kept
    // Names are unique within one file specification: the index is only kept from the second on.
    size_t specs_ = 0;
    bool indexed_ = false;
    std::unordered_map<std::string_view, const SourceFile*> byName_;
};

}  // namespace pkzip
