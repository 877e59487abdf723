// Where listed files go among the old entries: the order of the old archive,
// files in the places of their names, new files last.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "cli/EntryMerge.h"
#include "format/OldArchive.h"
#include "format/ZipFormat.h"
#include "posix/Fd.h"

namespace {

using pkzip::EntryMerge;
using Step = EntryMerge::Step;

// An archive of empty stored entries with these names, read back as the zipper reads one.
pkzip::OldArchive oldArchive(const std::vector<std::string>& names)
{
    std::string zip, central;
    for (const auto& name : names) {
        pkzip::EntryRecord e;
        e.method = pkzip::kMethodStore;
        e.versionNeeded = 10;
        e.name = name;
        e.offset = zip.size();
        zip += pkzip::localHeader(e, false);
        central += pkzip::centralRecord(e);
    }
    const uint64_t cdOffset = zip.size();
    zip += central + pkzip::endRecords(names.size(), cdOffset, central.size(), "");
    const pkzip::Fd fd(::memfd_create("old.zip", MFD_CLOEXEC));
    EXPECT_EQ(::write(fd.get(), zip.data(), zip.size()), static_cast<ssize_t>(zip.size()));
    return pkzip::OldArchive::read(fd.get(), "old.zip");
}

// Listed files, each at an address that stays put.
struct Listing {
    std::deque<pkzip::SourceFile> files;
    std::deque<std::string> names;  // what the files' names point to
    std::vector<const pkzip::SourceFile*> batch(const std::vector<std::string>& listed)
    {
        std::vector<const pkzip::SourceFile*> out;
        for (const auto& name : listed) {
            pkzip::SourceFile& f = files.emplace_back();
            f.name = names.emplace_back(name).c_str();
            f.nameLen = static_cast<uint16_t>(name.size());
            out.push_back(&files.back());
        }
        return out;
    }
};

// The steps as text: "keep 1", "drop 2", "add a@0" (replacing entry 0), "add x" (new).
std::vector<std::string> shown(const std::vector<Step>& steps)
{
    std::vector<std::string> out;
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::Keep:
            out.push_back("keep " + std::to_string(s.oldIndex));
            break;
        case Step::Drop:
            out.push_back("drop " + std::to_string(s.oldIndex));
            break;
        case Step::Add:
            out.push_back("add " + std::string(s.file->entryName())
                          + (s.oldIndex == pkzip::kNoEntry ? "" : "@" + std::to_string(s.oldIndex)));
            break;
        }
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST(EntryMerge, OneListingPlacesFilesInTheirEntriesAndNewOnesLast)
{
    struct Case {
        const char* what;
        Strings old, listed, expected;
    };
    const Case cases[] = {
        {"old order kept, files replace their entries, others stay",
         {"a", "b", "c"},
         {"a", "x", "c"},
         {"add a@0", "keep 1", "add c@2", "add x"}},
        {"listed in another order than stored",
         {"a", "b", "c"},
         {"c", "y", "a"},
         {"add a@0", "keep 1", "add c@2", "add y"}},
        {"a file replaces the first of equal names, the other copies go",
         {"a", "b", "a", "c", "a"},
         {"a"},
         {"add a@0", "keep 1", "drop 2", "keep 3", "drop 4"}},
        {"equal names with no file all stay", {"a", "b", "a"}, {"b"}, {"keep 0", "add b@1", "keep 2"}},
        {"a name listed after its later copy's neighbours",
         {"b", "a", "c", "a"},
         {"c", "a"},
         {"keep 0", "add a@1", "add c@2", "drop 3"}},
        {"no old archive", {}, {"x", "y"}, {"add x", "add y"}},
        {"nothing listed", {"a", "b"}, {}, {"keep 0", "keep 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto old = c.old.empty() ? std::optional<pkzip::OldArchive>() : oldArchive(c.old);
        EntryMerge merge(old ? &*old : nullptr);
        Listing listing;
        EXPECT_EQ(shown(merge.take(listing.batch(c.listed), true)), c.expected);
        EXPECT_TRUE(merge.take({}, true).empty()) << "every step is given once";
    }
}

TEST(EntryMerge, AnOldEntryWaitsForItsFileOrTheEndOfTheListing)
{
    const pkzip::OldArchive old = oldArchive({"a", "b", "c", "d"});
    EntryMerge merge(&old);
    Listing listing;
    // Written at once while in order; new files wait for every old entry.
    EXPECT_EQ(shown(merge.take(listing.batch({"a", "x"}), false)), Strings({"add a@0"}));
    // "b" may still come: "c" waits behind it.
    EXPECT_EQ(shown(merge.take(listing.batch({"c"}), false)), Strings());
    EXPECT_EQ(shown(merge.take(listing.batch({"b"}), false)), Strings({"add b@1", "add c@2"}));
    EXPECT_EQ(shown(merge.take({}, false)), Strings());
    // The listing is over: "d" has no file and is kept, then the new files follow.
    EXPECT_EQ(shown(merge.take(listing.batch({"y"}), true)), Strings({"keep 3", "add x", "add y"}));
}

TEST(EntryMerge, FilesWithoutAnOldArchiveGoStraightThrough)
{
    EntryMerge merge(nullptr);
    Listing listing;
    EXPECT_EQ(shown(merge.take(listing.batch({"x"}), false)), Strings({"add x"}));
    EXPECT_EQ(shown(merge.take(listing.batch({"y"}), false)), Strings({"add y"}));
    EXPECT_EQ(shown(merge.take({}, true)), Strings());
}

}  // namespace
