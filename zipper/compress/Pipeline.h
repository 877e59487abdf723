#pragma once
// Writes the entries of the new archive: old ones copied as they stand, files
// compressed on the pool.
#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Options.h"
#include "base/Reporter.h"
#include "compress/Compressor.h"
#include "format/OldArchive.h"
#include "io/OutputFile.h"
#include "io/StateCache.h"

namespace pkzip {

// Reads files in archive order, has them compressed on the pool, and writes
// the results in that same order, holding a bounded number of bytes in between.
// Small files are read by the pool's threads; large ones here, in pieces.
class Pipeline {
public:
    Pipeline(const Options& o, Reporter& rep, const OldArchive* old, OutputFile& out, Compressor& comp);

    // Copies old entry `oldIndex` as it stands.
    void keep(size_t oldIndex);
    // Leaves out an old entry: another copy of its name is being replaced or kept.
    void drop() { archiveDiffers_ = true; }
    // Zips a file, in place of old entry `oldIndex` unless that is kNoEntry.
    void add(const SourceFile& f, size_t oldIndex);

    void finishWriting();

    bool unchanged() const { return !archiveDiffers_ && old_ && keptInOrder_ == old_->size(); }
    size_t entryCount() const { return central_.size(); }
    // The central directory, built only now: an unchanged archive never needs it.
    void writeCentral();
    uint32_t centralCrc() const { return centralCrc_; }
    // Remembers the state of each entry's file for the next run, for the archive `binding`
    // (just written, or the old one when it stays as it is).
    void saveStates(const StateCache& cache, const ArchiveBinding& binding) const;
    // Files found unchanged by their content whose state is now known: worth remembering
    // even when the archive stays as it is.
    size_t freshStates() const { return freshStates_; }
    // "<n> added, <n> replaced, <n> unchanged, <n> other entries kept"
    std::string summary() const;
    size_t added = 0, replaced = 0, unchangedFiles = 0, kept = 0;

private:
    struct Unit {
        size_t oldIndex = kNoEntry;  // the entry kept (for a copy) or replaced
        bool keepOld = false;  // copy the old entry as it stands
        const SourceFile* src = nullptr;
        SourceRead read;  // what reading the file came to, once it is read
        // Most units are one piece, built and gone by the thousand: that one needs no vector.
        std::shared_ptr<Piece> first;
        std::vector<std::shared_ptr<Piece>> more;
        size_t written = 0;  // pieces before this one are written and released
        size_t pieceCount = 0;
        std::shared_ptr<Piece>& piece(size_t k) { return k == 0 ? first : more[k - 1]; }
        void hold(std::shared_ptr<Piece> p) { (pieceCount++ == 0 ? first : more.emplace_back()) = std::move(p); }
        bool readDone = false;
        bool zip64 = false;
        bool storeOnly = false;
        bool started = false;
        uint64_t at = 0;
        uint64_t compressed = 0;
        uint32_t dataCrc = 0;  // of the bytes written as its data
        uint16_t method = kMethodDeflate;
        EntryRecord rec;  // of an entry in several pieces, whose local header is written again at its end
    };

    std::string skipText(const Unit& u, const std::string& why) const
    {
        return why + (u.oldIndex != kNoEntry ? ", old entry kept" : ", skipped");
    }
    OldEntry oldEntry(size_t oldIndex) const;
    std::optional<FileState> stateOf(size_t centralIndex) const;
    // The state recorded with the entry, when the file may be trusted by it next time: not
    // when its times are so recent that a write in the same clock tick would not move them.
    bool recordable(const ListedStat& st, uint32_t dataCrc, FileState& out) const;
    // The file is as its old entry's recorded state says, and the entry's data still has its CRC.
    bool unchangedByState(const SourceFile& f, size_t oldIndex);
    void addLarge(Unit& u);
    void submit(Unit& u, Bytes&& data, bool final, bool first);
    void pump(bool all);
    // `read`, for a file found unchanged by its content: its state is recorded with the copy.
    void writeCopy(size_t oldIndex, const SourceFile* src = nullptr, const SourceRead* read = nullptr);
    void writePiece(Unit& u, Piece& p);
    void finishUnit(Unit& u);
    void dropUnit(Unit& u, const std::string& why);
    void rewriteStored(Unit& u);
    // The record of a new entry for `f`, in `r` (whose texts keep their room).
    void fillRecord(EntryRecord& r, const SourceFile& f, uint16_t method) const;

    const Options& opts_;
    Reporter& rep_;
    const OldArchive* old_;
    OutputFile& out_;
    Compressor& comp_;
    std::deque<Unit> units_;
    // The central directory is built only when it is written, from what these hold: a million
    // entries cost a few dozen bytes each until then.
    static constexpr uint32_t kNotMade = UINT32_MAX;
    struct CentralItem {
        uint64_t offset;
        size_t oldIndex;  // a copy of this old entry, or kNoEntry
        uint32_t made;  // in made_: a new entry, or a copy's new state; kNotMade for a copy as it was
    };
    struct Made {
        const SourceFile* src;
        uint64_t compressedSize = 0, size = 0;
        uint32_t crc = 0;
        uint32_t dataCrc = 0;
        uint16_t method = 0;
        bool recordsState = false;
    };
    std::deque<CentralItem> central_;
    std::deque<Made> made_;
    uint64_t inFlight_ = 0;
    size_t piecesInFlight_ = 0;
    bool archiveDiffers_ = false;  // the new archive is not the old one byte for byte
    size_t keptInOrder_ = 0;
    int64_t racyFromNs_ = 0;  // files changed since then are not trusted by their state
    uint32_t centralCrc_ = 0;
    size_t freshStates_ = 0;
    Bytes crcBuf_;
    EntryRecord rec_;  // reused for each entry written whole
    std::string header_;  // reused for each header written
    EntryCheck check_;
};

}  // namespace pkzip
