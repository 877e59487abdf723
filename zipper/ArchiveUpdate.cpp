#include "ArchiveUpdate.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Compressor.h"
#include "CoreTokens.h"
#include "Deflater.h"
#include "FileSpec.h"
#include "OldArchive.h"
#include "OutputFile.h"
#include "SafeFiles.h"

namespace pkzip {

namespace {

constexpr size_t kPiece = 4u << 20;                // large files are deflated in pieces of this size
constexpr uint64_t kBudget = 48u << 20;            // input bytes read but not yet written
constexpr size_t kMaxPieces = 4096;                // pieces read but not yet written
constexpr uint64_t kZip64Threshold = 0xF0000000u;  // files this large get a ZIP64 local header
constexpr size_t kNone = SIZE_MAX;

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

struct Destination {
  std::string path, dir, name;
};

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinTo(const std::string& dir, const std::string& name) {
  return dir.back() == '/' ? dir + name : dir + '/' + name;
}

// The archive a destination names: a symbolic link is followed, even to a target
// that does not exist yet, so that the link stays and its target is written.
std::string followLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : joinTo(parentOf(path), target);
  }
  throw ZipError(kError, path, "cannot resolve the archive: " + errnoText(ELOOP));
}

Destination resolveDestination(std::string path) {
  struct stat st {};
  if (path.back() == '/') {
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw ZipError(kDestIsFolder, path, "destination is a folder, not an archive");
    throw ZipError(kNoDestFolder, path, "destination folder does not exist");
  }
  {
    const size_t slash = path.rfind('/');
    const std::string last = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (::lstat(path.c_str(), &st) != 0 && last.find('.') == std::string::npos) path += ".zip";
  }
  path = followLinks(path);
  if (path.back() == '/') {
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      throw ZipError(kDestIsFolder, path, "destination is a folder, not an archive");
    throw ZipError(kNoDestFolder, path, "destination folder does not exist");
  }
  const size_t slash = path.rfind('/');
  Destination d;
  d.path = path;
  d.dir = parentOf(path);
  d.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw ZipError(kDestIsFolder, path, "destination is a folder, not an archive");
  if (::stat(d.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw ZipError(kNoDestFolder, d.dir, "destination folder does not exist");
  return d;
}

// Samples spread over a large file, to store it at once when it is already compressed.
bool samplesLookIncompressible(int fd, off_t size) {
  constexpr size_t kSample = 16384, kCount = 16;
  std::vector<uint8_t> buf(kSample * kCount);
  for (size_t i = 0; i < kCount; ++i) {
    const off_t at = (size - static_cast<off_t>(kSample)) / static_cast<off_t>(kCount - 1) * static_cast<off_t>(i);
    if (::pread(fd, buf.data() + i * kSample, kSample, at) != static_cast<ssize_t>(kSample)) return false;
  }
  return looksIncompressible(buf.data(), buf.size());
}

uint16_t levelFlags(int level) {
  if (level >= 8) return 2;  // maximum
  if (level == 2) return 4;  // fast
  if (level == 1) return 6;  // super fast
  return 0;
}

struct Unit {
  size_t oldIndex = kNone;  // the entry kept (for a copy) or replaced
  bool copy = false;        // copy the old entry as it stands
  const SourceFile* src = nullptr;
  struct stat st {};
  std::vector<std::shared_ptr<Piece>> pieces;  // a vector: most units are built and gone by the thousand
  size_t written = 0;                          // pieces before this one are written and released
  size_t pieceCount = 0;
  bool readDone = false;
  std::string failure;  // why reading failed part way
  bool changed = false;  // written to while being read: the entry holds what was read
  uint32_t crc = 0;
  uint64_t size = 0;
  bool zip64 = false;
  bool storeOnly = false;
  bool started = false;
  uint64_t at = 0;
  uint64_t compressed = 0;
  EntryRecord rec;
};

// Reads files in archive order, has them compressed on the pool, and writes
// the results in that same order, holding at most kBudget bytes in between.
// Small files are read by the pool's threads; large ones here, in pieces.
class Pipeline {
 public:
  Pipeline(const Options& o, Reporter& rep, const OldArchive* old, OutputFile& out, Compressor& comp)
      : opts_(o), rep_(rep), old_(old), out_(out), comp_(comp) {
    // Data before the first entry stays where it is; every offset written counts it.
    if (old_ && old_->prefixSize() > 0) out_.copyFrom(old_->fd(), 0, old_->prefixSize());
  }

  void keep(size_t oldIndex) {
    Unit u;
    u.copy = true;
    u.oldIndex = oldIndex;
    units_.push_back(std::move(u));
    pump(false);
  }

  // Leaves out an old entry: another copy of its name is being replaced or kept.
  void drop() { changed_ = true; }

  void add(const SourceFile& f, size_t oldIndex);

  void finishWriting() { pump(true); }

  bool unchanged() const { return !changed_ && old_ && keptInOrder_ == old_->entries.size(); }
  size_t entryCount() const { return central_.size(); }
  // The central directory, built only now: an unchanged archive never needs it.
  void writeCentral() {
    for (const auto& c : central_)
      out_.write(c.record.empty() ? centralRecord(old_->entries[c.oldIndex], c.offset) : c.record);
  }
  size_t added = 0, replaced = 0, unchangedFiles = 0, kept = 0;

 private:
  std::string skipText(const Unit& u, const std::string& why) const {
    return why + (u.oldIndex != kNone ? ", old entry kept" : ", skipped");
  }
  void addLarge(Unit& u);
  void submit(Unit& u, Bytes&& data, bool final, bool first);
  void pump(bool all);
  void writeCopy(size_t oldIndex);
  void writePiece(Unit& u, Piece& p);
  void finishUnit(Unit& u);
  void dropUnit(Unit& u, const std::string& why);
  void rewriteStored(Unit& u);
  EntryRecord recordFor(const Unit& u, uint16_t method) const;

  const Options& opts_;
  Reporter& rep_;
  const OldArchive* old_;
  OutputFile& out_;
  Compressor& comp_;
  std::deque<Unit> units_;
  struct CentralItem {
    std::string record;  // of a new entry; empty for a copy of old entry `oldIndex`
    size_t oldIndex;
    uint64_t offset;
  };
  std::vector<CentralItem> central_;
  uint64_t inFlight_ = 0;
  size_t piecesInFlight_ = 0;
  bool changed_ = false;
  size_t keptInOrder_ = 0;
  std::vector<uint8_t> crcBuf_;
};

void Pipeline::add(const SourceFile& f, size_t oldIndex) {
  Unit fresh;
  fresh.src = &f;
  fresh.oldIndex = oldIndex;
  units_.push_back(std::move(fresh));
  Unit& u = units_.back();  // deque elements stay put while others are added or popped
  if (static_cast<uint64_t>(f.st.st_size) > kPiece) return addLarge(u);
  auto p = std::make_shared<Piece>();
  p->src = &f;
  p->st = f.st;
  p->old = oldIndex != kNone ? &old_->entries[oldIndex] : nullptr;
  p->length = static_cast<uint64_t>(f.st.st_size);
  p->single = true;
  inFlight_ += p->length;
  ++piecesInFlight_;
  u.pieces.push_back(p);
  u.pieceCount = 1;
  u.readDone = true;
  comp_.submit(p);
  pump(false);
}

// Reads up to `want` bytes; fewer only at the end of the file.
bool readSome(int fd, size_t want, Bytes& v, int& err) {
  v.resize(want);
  size_t n = 0;
  while (n < want) {
    const ssize_t r = ::read(fd, v.data() + n, want - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      err = errno;
      return false;
    }
    if (r == 0) break;
    n += static_cast<size_t>(r);
  }
  v.resize(n);
  return true;
}

// The file is not as it was listed: it was written to while being read.
bool changedSince(int fd, const struct stat& listed, uint64_t bytesRead) {
  struct stat now {};
  return ::fstat(fd, &now) != 0 || bytesRead != static_cast<uint64_t>(listed.st_size) ||
         now.st_size != listed.st_size || now.st_mtim.tv_sec != listed.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != listed.st_mtim.tv_nsec;
}

void Pipeline::addLarge(Unit& u) {
  const SourceFile& f = *u.src;
  Fd fd(openSource(f));
  struct stat& st = u.st;
  if (fd.fd < 0) {
    u.failure = "cannot open: " + errnoText(errno);
  } else if (::fstat(fd.fd, &st) != 0) {
    u.failure = "cannot read: " + errnoText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    u.failure = "not a regular file";
  }
  // What was listed is what is read and recorded: a file still being written to
  // is taken up to its listed size, and its next run sees that it changed.
  st = f.st;
  const auto listed = static_cast<uint64_t>(f.st.st_size);
  if (u.failure.empty() && u.oldIndex != kNone && sameSizeAndTime(old_->entries[u.oldIndex], st)) {
    crcBuf_.resize(1u << 20);
    uint32_t crc = 0;
    uint64_t got = 0;
    ssize_t r;
    while (u.failure.empty() && got < listed &&
           (r = ::read(fd.fd, crcBuf_.data(), std::min<uint64_t>(crcBuf_.size(), listed - got))) != 0) {
      if (r < 0 && errno != EINTR) u.failure = "cannot read: " + errnoText(errno);
      if (r > 0) crc = libdeflate_crc32(crc, crcBuf_.data(), static_cast<size_t>(r));
      if (r > 0) got += static_cast<uint64_t>(r);
    }
    if (u.failure.empty() && got == listed && crc == old_->entries[u.oldIndex].crc) {
      ++unchangedFiles;
      u.copy = true;
      u.readDone = true;
      return pump(false);
    }
    if (u.failure.empty() && ::lseek(fd.fd, 0, SEEK_SET) != 0) u.failure = "cannot read: " + errnoText(errno);
  }
  if (!u.failure.empty()) {
    u.readDone = true;
    return pump(false);
  }
  u.zip64 = listed >= kZip64Threshold;
  u.storeOnly = opts_.level == 0 || samplesLookIncompressible(fd.fd, st.st_size);
  int err = 0;
  bool ok = true;
  for (bool first = true;; first = false) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(kPiece, listed - u.size));
    Bytes piece;
    ok = readSome(fd.fd, want, piece, err);
    if (!ok) break;
    // A short piece is the end of a file that shrank.
    const bool final = piece.size() < want || u.size + piece.size() == listed;
    submit(u, std::move(piece), final, first);
    if (final) break;
    pump(false);
  }
  if (!ok) {
    u.failure = "cannot read: " + errnoText(err);
  } else {
    u.changed = changedSince(fd.fd, f.st, u.size);
  }
  u.readDone = true;
  pump(false);
}

void Pipeline::submit(Unit& u, Bytes&& data, bool final, bool first) {
  auto p = std::make_shared<Piece>();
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

void Pipeline::pump(bool all) {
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
        if (!all && inFlight_ <= kBudget && piecesInFlight_ <= kMaxPieces) return;
        comp_.wait(p);
      }
      inFlight_ -= p.length;
      --piecesInFlight_;
      if (rep_.hasProgress()) rep_.packed(u.src->path(), p.length);
      if (p.src) {  // read by the pool
        u.st = p.st;
        u.crc = p.crc;
        u.size = p.size;
        if (!p.failure.empty()) u.failure = p.failure;
        u.changed = p.changed;
        if (p.unchanged) {
          ++unchangedFiles;
          u.copy = true;
        }
      }
      if (u.failure.empty() && !u.copy) writePiece(u, p);
      u.pieces[u.written++].reset();
    }
    if (!u.readDone) return;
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

void Pipeline::writeCopy(size_t oldIndex) {
  const auto [begin, end] = old_->span(oldIndex);
  central_.push_back({{}, oldIndex, out_.offset()});
  out_.copyFrom(old_->fd(), begin, end);
  if (oldIndex != keptInOrder_) changed_ = true;
  ++keptInOrder_;
}

EntryRecord Pipeline::recordFor(const Unit& u, uint16_t method) const {
  EntryRecord r;
  const std::string& name = u.src->entryName;
  r.method = method;
  r.versionNeeded = method == kMethodDeflate ? 20 : 10;
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  r.flags = static_cast<uint16_t>((!ascii && isValidUtf8(name) ? kFlagUtf8 : 0) |
                                  (method == kMethodDeflate ? levelFlags(opts_.level) : 0));
  r.dosTime = dosDateTime(u.st.st_mtime);
  r.externalAttr = (static_cast<uint32_t>(u.st.st_mode & 0xFFFF) << 16) | ((u.st.st_mode & S_IWUSR) ? 0u : 1u);
  r.name = name;
  r.extra = timeExtra(u.st.st_mtime);
  r.offset = u.at;
  return r;
}

void Pipeline::writePiece(Unit& u, Piece& p) {
  if (!p.error.empty()) throw ZipError(kError, u.src->path(), "cannot compress: " + p.error);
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
  Bytes().swap(p.in);
  Bytes().swap(p.out);
}

// Called while writing: the fallback copy is written here, not queued.
void Pipeline::dropUnit(Unit& u, const std::string& why) {
  if (u.started) out_.truncate(u.at);
  rep_.warn(u.src->path(), skipText(u, why));
  if (u.oldIndex != kNone) {
    ++kept;
    writeCopy(u.oldIndex);
  }
}

void Pipeline::finishUnit(Unit& u) {
  if (u.pieceCount > 1) {
    if (u.rec.method == kMethodDeflate && u.compressed >= u.size) {
      rewriteStored(u);
      if (!u.failure.empty()) return dropUnit(u, u.failure);
    }
    if (!u.zip64 && (u.size >= kMax32 || u.compressed >= kMax32))
      return dropUnit(u, "grew past 4 GiB while being zipped");
    u.rec.crc = u.crc;
    u.rec.size = u.size;
    u.rec.compressedSize = u.compressed;
    out_.patch(u.at, localHeader(u.rec, u.zip64));
  }
  central_.push_back({centralRecord(u.rec), kNone, u.at});
  if (u.changed) rep_.warn(u.src->path(), "changed while being zipped, the entry holds what was read");
  if (u.oldIndex != kNone) {
    ++replaced;
  } else {
    ++added;
  }
}

void Pipeline::rewriteStored(Unit& u) {
  out_.truncate(u.at);
  Fd fd(openSource(*u.src));
  if (fd.fd < 0) {
    u.failure = "cannot open: " + errnoText(errno);
    return;
  }
  u.rec.method = kMethodStore;
  u.rec.versionNeeded = 10;
  u.rec.flags &= static_cast<uint16_t>(~6u);
  out_.write(localHeader(u.rec, u.zip64));
  const uint64_t limit = u.size;  // never more than the deflated copy took
  u.crc = 0;
  u.size = 0;
  Bytes buf;
  int err = 0;
  while (u.size < limit) {
    if (!readSome(fd.fd, static_cast<size_t>(std::min<uint64_t>(kPiece, limit - u.size)), buf, err)) {
      u.failure = "cannot read: " + errnoText(err);
      return;
    }
    if (buf.empty()) break;
    u.crc = libdeflate_crc32(u.crc, buf.data(), buf.size());
    u.size += buf.size();
    out_.write(buf.data(), buf.size());
  }
  if (u.size != limit || changedSince(fd.fd, u.src->st, u.size)) u.changed = true;
  u.compressed = u.size;
}

}  // namespace

int updateArchive(const Options& opts, Reporter& rep) {
  const Destination dest = resolveDestination(opts.archive);
  const mode_t newMode = 0666 & ~currentUmask();
  ArchiveLock lock(dest.dir, dest.name,
                   [&] { rep.note(dest.path, "waiting for another zipper to finish with this archive"); });
  removeStaleTempFiles(dest.dir, dest.name);

  struct stat ast {};
  const bool exists = ::stat(dest.path.c_str(), &ast) == 0;
  if (exists && S_ISDIR(ast.st_mode)) throw ZipError(kDestIsFolder, dest.path, "destination is a folder, not an archive");
  if (exists && !S_ISREG(ast.st_mode)) throw ZipError(kNotAZip, dest.path, "not a ZIP archive, left untouched");
  // The rename would replace it anyway: what we may not write is not ours to replace.
  if (exists && ::faccessat(AT_FDCWD, dest.path.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EPERM || errno == EROFS))
    throw ZipError(kNoPermission, dest.path, "no permission to write the archive, left untouched");
  Fd oldFd;
  std::optional<OldArchive> old;
  if (exists) {
    oldFd.fd = ::open(dest.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (oldFd.fd < 0) throw ZipError(kError, dest.path, "cannot read archive: " + errnoText(errno));
    // An empty file holds nothing to lose: it is treated as an empty archive.
    if (ast.st_size > 0) old = OldArchive::read(oldFd.fd, dest.path);
  }

  FileCollector collector(opts.recurse, rep);
  collector.exclude(lock.identity());
  if (exists) collector.exclude(ast);
  // The listing runs on its own thread and files are zipped while it goes on.
  std::mutex listMutex;
  std::condition_variable listed;
  std::vector<const SourceFile*> files;
  bool listingDone = false;
  collector.onFile = [&](const SourceFile& f) {
    std::lock_guard lk(listMutex);
    files.push_back(&f);
    rep.found(static_cast<uint64_t>(f.st.st_size));
    if (files.size() % 64 == 0) listed.notify_one();
  };
  size_t matched = 0;
  std::vector<std::string> unmatched;
  std::exception_ptr listingError;

  std::optional<TempFile> temp;
  OutputFile out(
      [&] {
        temp.emplace(dest.dir, dest.name);
        return temp->fd();
      },
      dest.path);
  {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    CoreTokens tokens(CoreTokens::defaultFolder(), cores);
    Compressor comp(opts.level, cores, &tokens);
    Pipeline pipe(opts, rep, old ? &*old : nullptr, out, comp);
    {
      std::jthread lister([&] {
        try {
          for (const auto& spec : opts.specs) {
            const size_t n = collector.add(spec);
            if (n == 0) unmatched.push_back(spec);
            matched += n;
          }
        } catch (...) {
          listingError = std::current_exception();
        }
        std::lock_guard lk(listMutex);
        listingDone = true;
        listed.notify_one();
      });
      // Old entries keep their places, with files of the same name in them;
      // new files follow. An old entry waits until its file is listed, or the
      // listing is over; files are listed in the order a previous run stored them.
      const size_t oldCount = old ? old->entries.size() : 0;
      // Files mostly come in the order of their entries, so the index of all
      // names is only built once one does not.
      std::unordered_map<std::string_view, size_t> oldByName;
      size_t expected = 0;
      const auto oldIndexOf = [&](const std::string& name) {
        if (expected < oldCount && old->entries[expected].name == name) return expected++;
        if (oldByName.empty() && oldCount > 0) {
          oldByName.reserve(oldCount);
          for (size_t i = oldCount; i-- > 0;) oldByName[old->entries[i].name] = i;  // the first of equal names
        }
        const auto it = oldByName.find(name);
        return it == oldByName.end() ? kNone : it->second;
      };
      std::vector<const SourceFile*> fileFor(oldCount, nullptr), fresh;
      // Later entries of a name that has a file: one entry per name stays, so no reader finds a stale copy.
      std::vector<bool> dropped(oldCount, false);
      size_t seen = 0, nextOld = 0, nextFresh = 0;
      for (bool done = false; !done;) {
        std::vector<const SourceFile*> batch;
        {
          std::unique_lock lk(listMutex);
          listed.wait(lk, [&] { return files.size() > seen || listingDone; });
          batch.assign(files.begin() + static_cast<long>(seen), files.end());
          seen = files.size();
          done = listingDone;
        }
        for (const SourceFile* f : batch) {
          if (const size_t i = oldIndexOf(f->entryName); i != kNone) {
            const size_t first = old->firstOfName(i);
            fileFor[first] = f;
            for (size_t j = old->nextOfName(first); j != SIZE_MAX; j = old->nextOfName(j)) dropped[j] = true;
          } else {
            fresh.push_back(f);
          }
        }
        for (; nextOld < oldCount && (fileFor[nextOld] || dropped[nextOld] || done); ++nextOld) {
          if (dropped[nextOld]) {
            pipe.drop();
          } else if (fileFor[nextOld]) {
            pipe.add(*fileFor[nextOld], nextOld);
          } else {
            ++pipe.kept;
            pipe.keep(nextOld);
          }
        }
        if (nextOld == oldCount)
          for (; nextFresh < fresh.size(); ++nextFresh) pipe.add(*fresh[nextFresh], kNone);
      }
    }
    if (listingError) std::rethrow_exception(listingError);
    if (matched == 0) {
      for (const auto& spec : opts.specs) rep.error(spec, "nothing matched");
      return kNothingMatched;
    }
    for (const auto& spec : unmatched) rep.warn(spec, "nothing matched");
    pipe.finishWriting();

    const std::string summary = std::to_string(pipe.added) + " added, " + std::to_string(pipe.replaced) +
                                " replaced, " + std::to_string(pipe.unchangedFiles) + " unchanged, " +
                                std::to_string(pipe.kept) + " other entries kept";
    if (pipe.unchanged() || (!old && pipe.entryCount() == 0)) {
      rep.info(dest.path, pipe.entryCount() == 0 ? "nothing written" : "archive unchanged: " + summary);
      return rep.warned() ? kWarnings : kOk;
    }
    const uint64_t cdOffset = out.offset();
    pipe.writeCentral();
    const uint64_t cdSize = out.offset() - cdOffset;
    out.write(endRecords(pipe.entryCount(), cdOffset, cdSize, old ? old->comment() : std::string()));
    out.flush();
    if (exists && ::geteuid() == 0 && ::fchown(temp->fd(), ast.st_uid, ast.st_gid) != 0) {
      // Best effort: the archive then belongs to whoever runs the zipper.
    }
    temp->commit(dest.path, exists ? ast.st_mode & 07777 : newMode);
    rep.info(dest.path, summary);
  }
  return rep.warned() ? kWarnings : kOk;
}

}  // namespace pkzip
