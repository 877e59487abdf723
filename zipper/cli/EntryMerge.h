#pragma once
// Places the listed files among the entries of the old archive.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/OldArchive.h"
#include "io/FileSpec.h"

namespace pkzip {

// Old entries keep their places, with files of the same name in them; new files
// follow in listing order. An old entry waits until its file is listed, or the
// listing is over; files mostly come in the order a previous run stored them.
class EntryMerge {
public:
    struct Step {
        enum Kind { Keep, Drop, Add } kind;
        size_t oldIndex;  // the entry kept, dropped or replaced; kNoEntry for a new file
        const SourceFile* file;  // for Add
        bool operator==(const Step&) const = default;
    };

    explicit EntryMerge(const OldArchive* old)
        : old_(old),
          oldCount_(old ? old->size() : 0),
          fileFor_(oldCount_, nullptr),
          dropped_(oldCount_, false)
    {}

    // Takes the files listed since the last call (`listingDone` once the listing
    // is over) and returns what can be written now, in archive order.
    std::vector<Step> take(const std::vector<const SourceFile*>& batch, bool listingDone);

private:
    size_t oldIndexOf(std::string_view name);

    const OldArchive* old_;
    size_t oldCount_;
    // Files mostly come in the order of their entries, so the index of all names
    // is only built once one does not.
    std::unordered_map<std::string_view, size_t> oldByName_;
    size_t expected_ = 0;
    std::vector<const SourceFile*> fileFor_, fresh_;
    // Later entries of a name that has a file: one entry per name stays, so no reader finds a stale copy.
    std::vector<bool> dropped_;
    size_t nextOld_ = 0, nextFresh_ = 0;
};

}  // namespace pkzip
