#include "compress/Pipeline.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/Errors.h"
#include "base/TestHooks.h"
#include "compress/Deflater.h"
#include "posix/TerminalText.h"

namespace pkzip {

namespace {

constexpr size_t kPiece = 4u << 20;  // large files are deflated in pieces of this size
constexpr uint64_t kBudget = 16u << 20;  // input bytes read but not yet written
constexpr size_t kMaxPieces = 4096;  // pieces read but not yet written
constexpr uint64_t kZip64Threshold = 0xF0000000u;  // files this large get a ZIP64 local header
// A file whose times are this close to the run's start (or later) gets no recorded state: a
// write in the same tick of the file system's clock (coarse, and 2 s on FAT) would not move them.
constexpr int64_t kRacyNs = 3'000'000'000;

// Samples spread over a large file, to store it at once when it is already compressed.
bool samplesLookIncompressible(int fd, off_t size)
{
    constexpr size_t kSample = 16384, kCount = 16;
    std::vector<uint8_t> buf(kSample * kCount);
    for (size_t i = 0; i < kCount; ++i) {
        // Dividing before multiplying keeps the last sample inside the file. For 4194305 bytes the
        // step is 4177921 / 15 = 278528, so the last sample starts at 4177920 and ends at 4194304.
        // A size below one sample would give negative offsets; addLarge() only asks about files
        // above kPiece.
        const off_t at = (size - static_cast<off_t>(kSample)) / static_cast<off_t>(kCount - 1) * static_cast<off_t>(i);
        if (::pread(fd, buf.data() + i * kSample, kSample, at) != static_cast<ssize_t>(kSample))
            return false;
    }
    return looksIncompressible(buf.data(), buf.size());
}

// Bits 1 and 2 of a ZIP entry's flags, which only tell readers how hard deflate tried. Other
// levels leave both clear.
uint16_t levelFlags(int level)
{
    if (level >= 8)
        return 2;  // maximum
    if (level == 2)
        return 4;  // fast
    if (level == 1)
        return 6;  // super fast
    return 0;
}

}  // namespace

Pipeline::Pipeline(const Options& o, Reporter& rep, const OldArchive* old, OutputFile& out, Compressor& comp)
    : opts_(o),
      rep_(rep),
      old_(old),
      out_(out),
      comp_(comp)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Tests set a shorter margin, to see files they have just written trusted by their state.
    racyFromNs_ = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - testHooks().racyNs.value_or(kRacyNs);
    // Data before the first entry stays where it is; every offset written counts it.
    if (old_ && old_->prefixSize() > 0)
        out_.copyFrom(old_->fd(), 0, old_->prefixSize());
}

void Pipeline::finishWriting()
{
    // Nothing more is read: what is left is the last pieces' compression, and a core
    // soon falls idle. The archive's disk writes, which the final sync would wait
    // for, start now and overlap it.
    out_.startWriteback();
    pump(true);
}

// Queued rather than copied at once, because units before it may still be compressing and the copy
// must land after them.
void Pipeline::keep(size_t oldIndex)
{
    ++kept;
    Unit u;
    u.keepOld = true;
    u.oldIndex = oldIndex;
    units_.push_back(std::move(u));
    pump(false);
}

std::string Pipeline::summary() const
{
    return std::to_string(added) + " added, " + std::to_string(replaced) + " replaced, "
        + std::to_string(unchangedFiles) + " unchanged, " + std::to_string(kept) + " other entries kept";
}

void Pipeline::add(const SourceFile& f, size_t oldIndex)
{
    Unit fresh;
    fresh.src = &f;
    fresh.oldIndex = oldIndex;
    fresh.read.st = f.st;
    // Most files of a nightly run: nothing of them needs to be opened.
    if (oldIndex != kNoEntry && unchangedByState(f, oldIndex)) {
        ++unchangedFiles;
        fresh.keepOld = true;
        fresh.readDone = true;
        units_.push_back(std::move(fresh));
        return pump(false);
    }
    units_.push_back(std::move(fresh));
    Unit& u = units_.back();  // deque elements stay put while others are added or popped
    if (static_cast<uint64_t>(f.st.st_size) > kPiece)
        return addLarge(u);
    auto p = std::make_shared<Piece>();
    p->src = &f;
    p->old = oldEntry(oldIndex);
    p->length = static_cast<uint64_t>(f.st.st_size);
    p->single = true;
    inFlight_ += p->length;
    ++piecesInFlight_;
    u.hold(p);
    u.readDone = true;
    comp_.submit(p);
    pump(false);
}

OldEntry Pipeline::oldEntry(size_t oldIndex) const
{
    if (oldIndex == kNoEntry)
        return {};
    return {&old_->entry(oldIndex), old_->fd(), old_->dataAt(oldIndex)};
}

void Pipeline::addLarge(Unit& u)
{
    const SourceFile& f = *u.src;
    SourceReader reader(f, oldEntry(u.oldIndex), check_);
    if (!reader.open() && reader.result().shortage)
        failForShortage(f.path(), "cannot open", reader.result().shortage);
    // What was listed is what is read and recorded: a file still being written to
    // is taken up to its listed size, and its next run sees that it changed.
    crcBuf_.resize(1u << 20);
    if (reader.sameAsOldEntry(crcBuf_)) {
        ++unchangedFiles;
        u.read = reader.result();
        u.keepOld = true;
        u.readDone = true;
        return pump(false);
    }
    // A unit without pieces still waits its turn, so that dropUnit() puts any old entry's copy in
    // the right place.
    if (reader.result().state == SourceRead::State::Failed) {
        u.read = reader.result();
        u.readDone = true;
        return pump(false);
    }
    const auto listed = static_cast<uint64_t>(f.st.st_size);
    u.zip64 = listed >= kZip64Threshold;
    // Decided once for the whole file, because its pieces share one header and therefore one
    // method.
    u.storeOnly = opts_.level == 0 || samplesLookIncompressible(reader.fd(), f.st.st_size);
    for (bool first = true;; first = false) {
        // A 10 MiB file gives pieces of 4, 4 and 2 MiB, the last final because the size read
        // equals the listed one. If it shrank to 4 MiB meanwhile, the second read comes back empty
        // and that empty piece is the final one, which still has to be submitted to end the
        // deflate stream.
        const auto want = static_cast<size_t>(std::min<uint64_t>(kPiece, listed - reader.result().size));
        Bytes piece;
        if (!reader.next(want, piece))
            break;
        // A short piece is the end of a file that shrank.
        const bool final = piece.size() < want || reader.result().size == listed;
        submit(u, std::move(piece), final, first);
        // Leaves before pump(): a file that fits in one piece gets its CRC and size from u.read
        // when its header is written, and that is filled in only after the loop.
        if (final)
            break;
        pump(false);
    }
    reader.finish();
    u.read = reader.result();
    // Until this is set pump() never pops the unit, so `u` stays valid through the loop. The
    // pump() call after it may destroy the unit, so nothing may touch `u` from then on.
    u.readDone = true;
    pump(false);
}

void Pipeline::submit(Unit& u, Bytes&& data, bool final, bool first)
{
    auto p = std::make_shared<Piece>();
    p->length = data.size();
    p->in = std::move(data);
    p->final = final;
    p->single = final && first;
    p->storeOnly = u.storeOnly;
    inFlight_ += p->length;
    ++piecesInFlight_;
    u.hold(p);
    comp_.submit(p);
}

void Pipeline::pump(bool all)
{
    while (!units_.empty()) {
        Unit& u = units_.front();
        if (u.keepOld) {
            if (u.src && rep_.hasProgress())  // an unchanged file
                rep_.packed(u.src->path(), static_cast<uint64_t>(u.read.st.st_size));
            writeCopy(u.oldIndex, u.src, u.src ? &u.read : nullptr);
            units_.pop_front();
            continue;
        }
        while (u.written < u.pieceCount) {
            Piece& p = *u.piece(u.written);
            if (!comp_.isDone(p)) {
                if (!all && inFlight_ <= kBudget && piecesInFlight_ <= kMaxPieces)
                    return;
                comp_.wait(p);
            }
            inFlight_ -= p.length;
            --piecesInFlight_;
            if (rep_.hasProgress())
                rep_.packed(u.src->path(), p.length);
            if (!p.error.empty())
                throw ZipError(kError, u.src->path(), p.error + " (archive left as it was)");
            if (p.src) {  // read by the pool
                u.read = std::move(p.read);
                if (u.read.state == SourceRead::State::SameAsOldEntry) {
                    ++unchangedFiles;
                    u.keepOld = true;
                }
            }
            if (u.read.state == SourceRead::State::Read)
                writePiece(u, p);
            u.piece(u.written++).reset();
        }
        if (!u.readDone)
            return;
        if (u.keepOld) {
            writeCopy(u.oldIndex, u.src, &u.read);
        } else if (u.read.state == SourceRead::State::Failed) {
            dropUnit(u, u.read.failure);
        } else {
            finishUnit(u);
        }
        units_.pop_front();
    }
}

void Pipeline::writeCopy(size_t oldIndex, const SourceFile* src, const SourceRead* read)
{
    const auto [begin, end] = old_->span(oldIndex);
    FileState state;
    uint32_t made = kNotMade;
    // A file found unchanged by reading it is trusted by its state next time.
    const StoredEntry& e = old_->entry(oldIndex);
    if (read && read->state == SourceRead::State::SameAsOldEntry && read->keptDataCrc
        && recordable(read->st, *read->keptDataCrc, state) && !(e.hasState && e.state == state)) {
        made = static_cast<uint32_t>(made_.size());
        Made& m = made_.emplace_back();
        m.src = src;
        m.dataCrc = *read->keptDataCrc;
        m.recordsState = true;
        ++freshStates_;
    }
    central_.push_back({out_.offset(), oldIndex, made});
    out_.copyFrom(old_->fd(), begin, end);
    if (oldIndex != keptInOrder_)
        archiveDiffers_ = true;
    ++keptInOrder_;
}

void Pipeline::fillRecord(EntryRecord& r, const SourceFile& f, uint16_t method) const
{
    const std::string_view name = f.entryName();
    r.method = method;
    r.versionNeeded = method == kMethodDeflate ? 20 : 10;
    const bool ascii
        = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    r.flags = static_cast<uint16_t>((!ascii && isValidUtf8(name) ? kFlagUtf8 : 0)
                                    | (method == kMethodDeflate ? levelFlags(opts_.level) : 0));
    r.dosTime = dosDateTime(f.st.st_mtime);
    r.externalAttr = (static_cast<uint32_t>(f.st.st_mode & 0xFFFF) << 16) | ((f.st.st_mode & S_IWUSR) ? 0u : 1u);
    r.name.assign(name);
    r.extra = timeExtra(f.st.st_mtime);
    r.madeBy = kMadeByUnix;
    r.internalAttr = 0;
    r.comment.clear();
}

void Pipeline::writePiece(Unit& u, Piece& p)
{
    if (!u.started) {
        u.started = true;
        archiveDiffers_ = true;
        u.at = out_.offset();
        u.method = p.stored ? kMethodStore : kMethodDeflate;
        EntryRecord& rec = p.single ? rec_ : u.rec;
        fillRecord(rec, *u.src, u.method);
        if (p.single) {
            rec.crc = u.read.crc;
            rec.size = u.read.size;
            rec.compressedSize = p.result ? p.resultSize : p.stored ? p.in.size() : p.out.size();
        }
        header_.clear();
        appendLocalHeader(header_, rec, u.zip64);
        out_.write(header_);
    }
    const Bytes& whole = p.stored ? p.in : p.out;
    const uint8_t* data = p.result ? p.result : whole.data();
    const size_t n = p.result ? p.resultSize : whole.size();
    out_.write(data, n);
    u.compressed += n;
    u.dataCrc = libdeflate_crc32(u.dataCrc, data, n);
    p.block.reset();
    p.result = nullptr;
    Bytes().swap(p.in);
    Bytes().swap(p.out);
}

// Called while writing: the fallback copy is written here, not queued.
void Pipeline::dropUnit(Unit& u, const std::string& why)
{
    // Central records are added only once an entry is complete, so cutting the output back is
    // enough to undo it.
    if (u.started)
        out_.truncate(u.at);
    rep_.warn(u.src->path(), skipText(u, why));
    if (u.oldIndex != kNoEntry) {
        ++kept;
        writeCopy(u.oldIndex);
    }
}

void Pipeline::finishUnit(Unit& u)
{
    if (u.pieceCount > 1) {
        if (u.method == kMethodDeflate && u.compressed >= u.read.size) {
            rewriteStored(u);
            if (u.read.state == SourceRead::State::Failed)
                return dropUnit(u, u.read.failure);
        }
        if (!u.zip64 && (u.read.size >= kMax32 || u.compressed >= kMax32))
            return dropUnit(u, "grew past 4 GiB while being zipped");
        u.rec.crc = u.read.crc;
        u.rec.size = u.read.size;
        u.rec.compressedSize = u.compressed;
        out_.patch(u.at, localHeader(u.rec, u.zip64));
    }
    Made& m = made_.emplace_back();
    m.src = u.src;
    m.compressedSize = u.compressed;
    m.size = u.read.size;
    m.crc = u.read.crc;
    m.dataCrc = u.dataCrc;
    m.method = u.method;
    // Only what was read as listed can be trusted by that listing's state.
    m.recordsState = !u.read.changedWhileRead && !u.read.overCap
        && u.read.size == static_cast<uint64_t>(u.read.st.st_size) && u.read.st.st_size > 0;
    central_.push_back({u.at, kNoEntry, static_cast<uint32_t>(made_.size() - 1)});
    if (u.read.archiveDiffers)
        rep_.warn(opts_.archive,
                  "entry " + quarno::posix::quotedName(old_->shownName(u.oldIndex))
                      + " was damaged (its data does not match its CRC), zipped anew from "
                      + quarno::posix::quotedName(u.src->path()));
    if (u.read.overCap)
        rep_.warn(u.src->path(),
                  "reports size 0 and holds more than " + std::to_string(unsizedCap())
                      + " bytes, the entry holds the first " + std::to_string(unsizedCap()));
    if (u.read.changedWhileRead)
        rep_.warn(u.src->path(), "changed while being zipped, the entry holds what was read");
    if (u.oldIndex != kNoEntry) {
        ++replaced;
    } else {
        ++added;
    }
}

// Deflate did not shrink a file read in pieces: it is read again and stored.
void Pipeline::rewriteStored(Unit& u)
{
    out_.truncate(u.at);
    SourceReader again(*u.src, {}, check_);
    if (!again.open()) {
        u.read.state = SourceRead::State::Failed;
        u.read.failure = again.result().failure;
        return;
    }
    u.method = u.rec.method = kMethodStore;
    u.rec.versionNeeded = 10;
    u.rec.flags &= static_cast<uint16_t>(~6u);
    out_.write(localHeader(u.rec, u.zip64));
    const uint64_t limit = u.read.size;  // never more than the deflated copy took
    Bytes buf;
    while (again.result().size < limit) {
        if (!again.next(static_cast<size_t>(std::min<uint64_t>(kPiece, limit - again.result().size)), buf)) {
            u.read.state = SourceRead::State::Failed;
            u.read.failure = again.result().failure;
            return;
        }
        if (buf.empty())
            break;
        out_.write(buf.data(), buf.size());
    }
    again.finish();
    const SourceRead& r = again.result();
    u.read.changedWhileRead = u.read.changedWhileRead || r.size != limit || r.changedWhileRead;
    u.read.crc = r.crc;
    u.read.size = r.size;
    u.compressed = r.size;
    u.dataCrc = r.crc;  // stored: the data is the file's bytes
}

}  // namespace pkzip
