/*
 * Matches listed files to old entries by name and turns the result into steps in archive order.
 * Each call to take() records its matches per old index, then moves a cursor kept between calls up
 * to the first undecided entry. New files wait until that cursor has passed the last old entry.
 */
#include "cli/EntryMerge.h"

namespace pkzip {

size_t EntryMerge::oldIndexOf(std::string_view name)
{
    if (expected_ < oldCount_ && old_->shownName(expected_) == name)
        return expected_++;
    if (oldByName_.empty() && oldCount_ > 0) {
        oldByName_.reserve(oldCount_);
        for (size_t i = oldCount_; i-- > 0;)
            oldByName_[old_->shownName(i)] = i;  // the first of equal names
    }
    // A hit here leaves expected_ alone, so once an entry's file is missing from the listing,
    // later names are looked up here too.
    const auto it = oldByName_.find(name);
    return it == oldByName_.end() ? kNoEntry : it->second;
}

std::vector<EntryMerge::Step> EntryMerge::take(const std::vector<const SourceFile*>& batch, bool listingDone)
{
    for (const SourceFile* f : batch) {
        if (const size_t i = oldIndexOf(f->entryName()); i != kNoEntry) {
            const size_t first = old_->firstOfName(i);
            fileFor_[first] = f;
            for (size_t j = old_->nextOfName(first); j != kNoEntry; j = old_->nextOfName(j))
                dropped_[j] = true;
        } else {
            fresh_.push_back(f);
        }
    }
    std::vector<Step> steps;
    // With old entries a, b, c and b listed first, nothing comes out; when a arrives, a and b come
    // out together.
    for (; nextOld_ < oldCount_ && (fileFor_[nextOld_] || dropped_[nextOld_] || listingDone); ++nextOld_) {
        if (dropped_[nextOld_]) {
            steps.push_back({Step::Drop, nextOld_, nullptr});
        } else if (fileFor_[nextOld_]) {
            steps.push_back({Step::Add, nextOld_, fileFor_[nextOld_]});
        } else {
            steps.push_back({Step::Keep, nextOld_, nullptr});
        }
    }
    if (nextOld_ == oldCount_)
        for (; nextFresh_ < fresh_.size(); ++nextFresh_)
            steps.push_back({Step::Add, kNoEntry, fresh_[nextFresh_]});
    return steps;
}

}  // namespace pkzip
