/*
 * Writes the entries of the new archive in the order they were queued, while a compressor works on
 * their data out of order. keep() and add() append units to a queue; pump() takes them from its
 * front, waits for pieces where it must, and writes copies, headers and data to the output. Files
 * up to the piece size are handed over whole to be read elsewhere, larger ones are read here and
 * cut up. Each unit that ends up in the archive leaves an item in `central_`, from which
 * writeCentral() later writes the directory. The in-flight counters tie the two sides together and
 * limit the memory held.
 */
#include "Pipeline.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Deflater.h"
#include "Errors.h"
#include "Fd.h"

namespace pkzip {

namespace {

constexpr size_t kPiece = 4u << 20;  // large files are deflated in pieces of this size
constexpr uint64_t kBudget = 16u << 20;  // input bytes read but not yet written
constexpr size_t kMaxPieces = 4096;  // pieces read but not yet written
// The choice is made before the compressed size is known, so the limit lies well below 4 GiB:
// 0xF0000000 is 4,026,531,840 bytes.
constexpr uint64_t kZip64Threshold = 0xF0000000u;  // files this large get a ZIP64 local header

// Samples spread over a large file, to store it at once when it is already compressed.
bool samplesLookIncompressible(int fd, off_t size)
{
    constexpr size_t kSample = 16384, kCount = 16;
    std::vector<uint8_t> buf(kSample * kCount);
    for (size_t i = 0; i < kCount; ++i) {
        // Divides before multiplying, so the last sample never passes the end. For 8 MiB the step
        // is (8388608 - 16384) / 15 = 558148, and the last sample covers 8372220 to 8388604.
        const off_t at = (size - static_cast<off_t>(kSample)) / static_cast<off_t>(kCount - 1) * static_cast<off_t>(i);
        // pread leaves the file position alone, so the reading of pieces afterwards is not
        // disturbed. A short or failed sample means the file is not judged incompressible.
        if (::pread(fd, buf.data() + i * kSample, kSample, at) != static_cast<ssize_t>(kSample))
            return false;
    }
    return looksIncompressible(buf.data(), buf.size());
}

// The results use bits 1 and 2 of the entry flags, the ones rewriteStored() clears again. Levels 0
// and 3 to 7 leave both unset.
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

// Reads up to `want` bytes; fewer only at the end of the file.
bool readSome(int fd, size_t want, Bytes& v, int& err)
{
    v.resize(want);
    const ssize_t n = readUpTo(fd, v.data(), want);
    if (n < 0) {
        err = errno;
        return false;
    }
    v.resize(static_cast<size_t>(n));
    return true;
}

}  // namespace

Pipeline::Pipeline(const Options& o, Reporter& rep, const OldArchive* old, OutputFile& out, Compressor& comp)
    : opts_(o),
      rep_(rep),
      old_(old),
      out_(out),
      comp_(comp)
{
    // Data before the first entry stays where it is; every offset written counts it.
    if (old_ && old_->prefixSize() > 0)
        out_.copyFrom(old_->fd(), 0, old_->prefixSize());
}

// Queued rather than written at once, so that the copy lands after the units added before it.
// `src` stays null, by which pump() tells it from a large unchanged file.
void Pipeline::keep(size_t oldIndex)
{
    ++kept;
    Unit u;
    u.copy = true;
    u.oldIndex = oldIndex;
    units_.push_back(std::move(u));
    pump(false);
}

// `central_` grows only as units are written, so the queue must be empty by now or entries would
// be missing from the directory. A copied entry has an empty record here and gets its old one with
// the new offset.
void Pipeline::writeCentral()
{
    for (const auto& c : central_)
        out_.write(c.record.empty() ? centralRecord(old_->entries[c.oldIndex], c.offset) : c.record);
}

std::string Pipeline::summary() const
{
    return std::to_string(added) + " added, " + std::to_string(replaced) + " replaced, "
        + std::to_string(unchangedFiles) + " unchanged, " + std::to_string(kept) + " other entries kept";
}

// The unit keeps a pointer to `f`, which must therefore stay in place until the unit is written. A
// file of exactly 4 MiB still goes as one piece; one byte more takes the path through addLarge().
void Pipeline::add(const SourceFile& f, size_t oldIndex)
{
    Unit fresh;
    fresh.src = &f;
    fresh.oldIndex = oldIndex;
    units_.push_back(std::move(fresh));
    Unit& u = units_.back();  // deque elements stay put while others are added or popped
    if (static_cast<uint64_t>(f.st.st_size) > kPiece)
        return addLarge(u);
    auto p = std::make_shared<Piece>();
    p->src = &f;
    p->st = f.st;
    if (oldIndex != kNoEntry) {
        p->old = &old_->entries[oldIndex];
        p->oldFd = old_->fd();
        p->oldDataAt = old_->dataAt(oldIndex);
    }
    p->length = static_cast<uint64_t>(f.st.st_size);
    p->single = true;
    // pump() takes the same `length` off again, so it must not change in between, even if the file
    // turns out shorter.
    inFlight_ += p->length;
    ++piecesInFlight_;
    u.pieces.push_back(p);
    u.pieceCount = 1;
    u.readDone = true;
    comp_.submit(p);
    pump(false);
}

// Runs on the caller's thread. A problem with the file is noted in `u.failure` instead of being
// reported here, so that pump() drops the unit when its turn comes. A shortage of resources goes
// to failForShortage() instead.
void Pipeline::addLarge(Unit& u)
{
    const SourceFile& f = *u.src;
    Fd fd(openSource(f));
    struct stat& st = u.st;
    if (!fd.valid()) {
        if (isResourceShortage(errno))
            failForShortage(f.path(), "cannot open", errno);
        u.failure = "cannot open: " + errnoText(errno);
    } else if (::fstat(fd.get(), &st) != 0) {
        u.failure = "cannot read: " + errnoText(errno);
    } else if (st.st_dev != f.st.st_dev || st.st_ino != f.st.st_ino) {
        u.failure = "replaced by another file since it was listed";
    } else if (!S_ISREG(st.st_mode)) {
        u.failure = "not a regular file";
    }
    // What was listed is what is read and recorded: a file still being written to
    // is taken up to its listed size, and its next run sees that it changed.
    st = f.st;
    const auto listed = static_cast<uint64_t>(f.st.st_size);
    // The cheap comparison of size and time comes first and spares most changed files a full read.
    // Only when the content matches the recorded CRC as well, and the old entry's own data is
    // intact, is the entry copied.
    if (u.failure.empty() && u.oldIndex != kNoEntry && sameSizeAndTime(old_->entries[u.oldIndex], st)) {
        crcBuf_.resize(1u << 20);
        if (holdsContent(fd.get(), listed, old_->entries[u.oldIndex].crc, crcBuf_, u.failure)) {
            if (check_.intact(old_->fd(), old_->dataAt(u.oldIndex), old_->entries[u.oldIndex])) {
                ++unchangedFiles;
                u.copy = true;
                u.readDone = true;
                return pump(false);
            }
            u.damaged = true;
            // Pieces are read from the current file position on, so it must be back at the start
            // before the file is packed anew.
            if (::lseek(fd.get(), 0, SEEK_SET) != 0)
                u.failure = "cannot read: " + errnoText(errno);
        }
    }
    if (!u.failure.empty()) {
        u.readDone = true;
        return pump(false);
    }
    // Fixed before the first header is written, because it determines the header's length, which
    // cannot change once data follows.
    u.zip64 = listed >= kZip64Threshold;
    u.storeOnly = opts_.level == 0 || samplesLookIncompressible(fd.get(), st.st_size);
    int err = 0;
    bool ok = true;
    for (bool first = true;; first = false) {
        // A file listed with 10 MiB gives pieces of 4, 4 and 2 MiB. The third is final, as 8 + 2
        // reaches the listed size; this is worked out before submit() adds the piece to `u.size`.
        const auto want = static_cast<size_t>(std::min<uint64_t>(kPiece, listed - u.size));
        Bytes piece;
        ok = readSome(fd.get(), want, piece, err);
        if (!ok)
            break;
        // A short piece is the end of a file that shrank.
        const bool final = piece.size() < want || u.size + piece.size() == listed;
        submit(u, std::move(piece), final, first);
        if (final)
            break;
        // Writes what is finished between reads, and waits when too much is in flight, so a huge
        // file is never held in memory as a whole.
        pump(false);
    }
    if (!ok) {
        u.failure = "cannot read: " + errnoText(err);
    } else {
        u.changed = changedSince(fd.get(), f.st, u.size);
    }
    // Set last: until then pump() leaves the unit at the front of the queue even if all its pieces
    // so far are written.
    u.readDone = true;
    pump(false);
}

void Pipeline::submit(Unit& u, Bytes&& data, bool final, bool first)
{
    auto p = std::make_shared<Piece>();
    // Each CRC continues from the one before, so pieces must be submitted in file order. `p->src`
    // stays null, which keeps pump() from overwriting these sums with the piece's own.
    u.crc = libdeflate_crc32(u.crc, data.data(), data.size());
    u.size += data.size();
    p->length = data.size();
    p->in = std::move(data);
    p->final = final;
    p->single = final && first;
    p->storeOnly = u.storeOnly;
    inFlight_ += p->length;
    ++piecesInFlight_;
    ++u.pieceCount;
    u.pieces.push_back(p);
    comp_.submit(p);
}

// With `all` false it stops at the first unfinished piece, unless too much is in flight. Five
// pieces of 4 MiB make 20 MiB, over the 16 MiB budget, so it waits for the first; then 16 MiB are
// left and it returns if the second is not done. With `all` true it waits for each piece.
void Pipeline::pump(bool all)
{
    while (!units_.empty()) {
        Unit& u = units_.front();
        if (u.copy) {
            if (u.src && rep_.hasProgress())  // a large unchanged file
                rep_.packed(u.src->path(), static_cast<uint64_t>(u.st.st_size));
            writeCopy(u.oldIndex);
            units_.pop_front();
            continue;
        }
        while (u.written < u.pieces.size()) {
            Piece& p = *u.pieces[u.written];
            if (!comp_.isDone(p)) {
                if (!all && inFlight_ <= kBudget && piecesInFlight_ <= kMaxPieces)
                    return;
                comp_.wait(p);
            }
            inFlight_ -= p.length;
            --piecesInFlight_;
            if (rep_.hasProgress())
                rep_.packed(u.src->path(), p.length);
            // These fields are filled in elsewhere and may be read only now that the piece is
            // done.
            if (p.src) {  // read by the pool
                u.st = p.st;
                u.crc = p.crc;
                u.size = p.size;
                if (!p.failure.empty())
                    u.failure = p.failure;
                u.changed = p.changed;
                u.damaged = p.damaged;
                u.overCap = p.overCap;
                if (p.unchanged) {
                    ++unchangedFiles;
                    u.copy = true;
                }
            }
            // After a failure the remaining pieces are still waited for and taken off the
            // counters, but no longer written.
            if (u.failure.empty() && !u.copy)
                writePiece(u, p);
            u.pieces[u.written++].reset();
        }
        if (!u.readDone)
            return;
        if (u.copy) {
            writeCopy(u.oldIndex);
        } else if (!u.failure.empty()) {
            dropUnit(u, u.failure);
        } else {
            finishUnit(u);
        }
        units_.pop_front();
    }
}

// The offset is noted before the copy moves it on. `keptInOrder_` is the old index expected next:
// if entry 1 of 0, 1, 2 is not copied, entry 2 arrives while 1 is expected, and the archive counts
// as changed.
void Pipeline::writeCopy(size_t oldIndex)
{
    const auto [begin, end] = old_->span(oldIndex);
    central_.push_back({{}, oldIndex, out_.offset()});
    out_.copyFrom(old_->fd(), begin, end);
    if (oldIndex != keptInOrder_)
        changed_ = true;
    ++keptInOrder_;
}

EntryRecord Pipeline::recordFor(const Unit& u, uint16_t method) const
{
    EntryRecord r;
    const std::string& name = u.src->entryName;
    r.method = method;
    r.versionNeeded = method == kMethodDeflate ? 20 : 10;
    const bool ascii
        = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // The UTF-8 flag is set only for names that need it: plain ASCII reads the same without it,
    // and bytes that are not valid UTF-8 must not claim to be.
    r.flags = static_cast<uint16_t>((!ascii && isValidUtf8(name) ? kFlagUtf8 : 0)
                                    | (method == kMethodDeflate ? levelFlags(opts_.level) : 0));
    r.dosTime = dosDateTime(u.st.st_mtime);
    // The Unix mode goes into the upper half, the DOS read-only bit into the lowest. Mode 0100644
    // gives 0x81A40000, and 0100444 gives 0x81240001.
    r.externalAttr = (static_cast<uint32_t>(u.st.st_mode & 0xFFFF) << 16) | ((u.st.st_mode & S_IWUSR) ? 0u : 1u);
    r.name = name;
    r.extra = timeExtra(u.st.st_mtime);
    r.offset = u.at;
    return r;
}

void Pipeline::writePiece(Unit& u, Piece& p)
{
    // An `error` ends the whole run, whereas a `failure` costs only this one file.
    if (!p.error.empty())
        throw ZipError(kError, u.src->path(), p.error + " (archive left as it was)");
    // The first piece settles the method for the entry. A single piece also brings the final CRC
    // and sizes; otherwise the header is written without them and finishUnit() patches it.
    if (!u.started) {
        u.started = true;
        changed_ = true;
        u.at = out_.offset();
        u.rec = recordFor(u, p.stored ? kMethodStore : kMethodDeflate);
        if (p.single) {
            u.rec.crc = u.crc;
            u.rec.size = u.size;
            u.rec.compressedSize = p.stored ? p.in.size() : p.out.size();
        }
        out_.write(localHeader(u.rec, u.zip64));
    }
    const auto& data = p.stored ? p.in : p.out;
    out_.write(data.data(), data.size());
    u.compressed += data.size();
    // Swapping with an empty buffer gives the memory back at once, where clear() would keep the
    // capacity.
    Bytes().swap(p.in);
    Bytes().swap(p.out);
}

// Called while writing: the fallback copy is written here, not queued.
void Pipeline::dropUnit(Unit& u, const std::string& why)
{
    // Takes back the header and pieces already written, so that whatever comes next starts where
    // this entry did.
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
    // An entry of one piece already has its final header. The early returns below leave before the
    // entry is counted or listed in `central_`.
    if (u.pieceCount > 1) {
        if (u.rec.method == kMethodDeflate && u.compressed >= u.size) {
            rewriteStored(u);
            if (!u.failure.empty())
                return dropUnit(u, u.failure);
        }
        // Without ZIP64 the sizes have 32-bit fields, and their maximum is the mark for a ZIP64
        // value, so it cannot be used as a size either.
        if (!u.zip64 && (u.size >= kMax32 || u.compressed >= kMax32))
            return dropUnit(u, "grew past 4 GiB while being zipped");
        u.rec.crc = u.crc;
        u.rec.size = u.size;
        u.rec.compressedSize = u.compressed;
        // Must pass the same `zip64` as the first header: one of another length would overwrite
        // data or leave a gap.
        out_.patch(u.at, localHeader(u.rec, u.zip64));
    }
    central_.push_back({centralRecord(u.rec), kNoEntry, u.at});
    if (u.damaged)
        rep_.warn(opts_.archive,
                  "entry \"" + old_->shownName(u.oldIndex)
                      + "\" was damaged (its data does not match its CRC), zipped anew from \"" + u.src->path() + "\"");
    if (u.overCap)
        rep_.warn(u.src->path(),
                  "reports size 0 and holds more than " + std::to_string(unsizedCap())
                      + " bytes, the entry holds the first " + std::to_string(unsizedCap()));
    if (u.changed)
        rep_.warn(u.src->path(), "changed while being zipped, the entry holds what was read");
    if (u.oldIndex != kNoEntry) {
        ++replaced;
    } else {
        ++added;
    }
}

// Reads the file a second time, since the buffers of written pieces are gone. If that fails,
// finishUnit() drops the unit and with it the partial copy.
void Pipeline::rewriteStored(Unit& u)
{
    out_.truncate(u.at);
    Fd fd(openSource(*u.src));
    if (!fd.valid()) {
        u.failure = "cannot open: " + errnoText(errno);
        return;
    }
    u.rec.method = kMethodStore;
    u.rec.versionNeeded = 10;
    u.rec.flags &= static_cast<uint16_t>(~6u);
    out_.write(localHeader(u.rec, u.zip64));
    const uint64_t limit = u.size;  // never more than the deflated copy took
    // The sums start over because the file may hold something else by now, and the entry must
    // describe the bytes written this time.
    u.crc = 0;
    u.size = 0;
    Bytes buf;
    int err = 0;
    while (u.size < limit) {
        if (!readSome(fd.get(), static_cast<size_t>(std::min<uint64_t>(kPiece, limit - u.size)), buf, err)) {
            u.failure = "cannot read: " + errnoText(err);
            return;
        }
        if (buf.empty())
            break;
        u.crc = libdeflate_crc32(u.crc, buf.data(), buf.size());
        u.size += buf.size();
        out_.write(buf.data(), buf.size());
    }
    if (u.size != limit || changedSince(fd.get(), u.src->st, u.size))
        u.changed = true;
    u.compressed = u.size;
}

}  // namespace pkzip
