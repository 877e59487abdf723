#pragma once
// What the zipper remembers, between runs, of the files behind an archive's entries: for each
// entry the state of the file it was made from (FileState). The next run trusts a file whose state
// is the one remembered as unchanged, without reading it. Kept in this user's private cache
// folder, never in the archive, which stays byte for byte what it would be without; a state file
// only counts for the very archive it was written for (its size and central directory).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "format/OldArchive.h"

namespace pkzip {

class StateCache {
public:
    // The state file of the archive `name` in folder `dir`, in $XDG_CACHE_HOME/quarno-pkzip
    // (~/.cache by default) when that folder is this user's alone; otherwise none, and load()
    // and save() do nothing.
    StateCache(const std::string& dir, const std::string& name);

    // Gives the entries of `old` the states remembered for them; false when there are none
    // for exactly this archive.
    bool load(OldArchive& old) const;
    // Remembers `stateOf(i)` for each of the `binding.entries` entries of the archive just
    // written (or kept); a failure only leaves the file out, never a half of it.
    void save(const ArchiveBinding& binding, const std::function<std::optional<FileState>(size_t)>& stateOf) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;  // empty: no cache
};

}  // namespace pkzip
