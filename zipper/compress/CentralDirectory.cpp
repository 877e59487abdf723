// The pipeline's central directory, and the states of its files remembered for the next run.
#include "compress/Pipeline.h"

#include <libdeflate.h>
#include <sys/stat.h>

namespace pkzip {

void Pipeline::writeCentral()
{
    centralCrc_ = 0;
    for (const auto& c : central_) {
        EntryRecord& r = rec_;
        header_.clear();
        if (c.oldIndex == kNoEntry) {
            const Made& m = made_[c.made];
            fillRecord(r, *m.src, m.method);
            r.crc = m.crc;
            r.size = m.size;
            r.compressedSize = m.compressedSize;
        } else {
            old_->centralRecordOf(c.oldIndex, r);
        }
        appendCentralRecord(header_, r, c.offset);
        centralCrc_ = libdeflate_crc32(centralCrc_, header_.data(), header_.size());
        out_.write(header_);
    }
}

std::optional<FileState> Pipeline::stateOf(size_t k) const
{
    const CentralItem& c = central_[k];
    FileState s;
    if (c.made != kNotMade) {
        const Made& m = made_[c.made];
        if (m.recordsState && recordable(m.src->st, m.dataCrc, s))
            return s;
    }
    // A copy keeps what was known of the file it was made from.
    if (c.oldIndex != kNoEntry && old_->entry(c.oldIndex).hasState)
        return old_->entry(c.oldIndex).state;
    return std::nullopt;
}

void Pipeline::saveStates(const StateCache& cache, const ArchiveBinding& binding) const
{
    if (binding.entries == central_.size())
        cache.save(binding, [&](size_t k) { return stateOf(k); });
}

bool Pipeline::recordable(const ListedStat& st, uint32_t dataCrc, FileState& out) const
{
    if (!fileStateOf(st, out) || out.mtimeNs >= racyFromNs_ || out.ctimeNs >= racyFromNs_)
        return false;
    out.dataCrc = dataCrc;
    return true;
}

bool Pipeline::unchangedByState(const SourceFile& f, size_t oldIndex)
{
    const StoredEntry& e = old_->entry(oldIndex);
    // The state as it would be remembered now, which a racy file does not have.
    FileState now;
    return S_ISREG(f.st.st_mode) && f.st.st_size > 0 && e.hasState && sameSizeAndTime(e, f.st)
        && recordable(f.st, e.state.dataCrc, now) && now == e.state
        && check_.storedCrcIs(old_->fd(), old_->dataAt(oldIndex), e.compressedSize, e.state.dataCrc);
}

}  // namespace pkzip
