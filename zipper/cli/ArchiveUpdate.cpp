#include "cli/ArchiveUpdate.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/TestHooks.h"
#include "cli/EntryMerge.h"
#include "compress/Compressor.h"
#include "compress/CoreTokens.h"
#include "compress/Pipeline.h"
#include "format/OldArchive.h"
#include "io/Destination.h"
#include "io/FileSpec.h"
#include "io/OutputFile.h"
#include "io/SafeFiles.h"
#include "io/StateCache.h"
#include "posix/FileMetadata.h"
#include "posix/FolderRules.h"
#include "posix/FullIo.h"

namespace pkzip {

namespace {

// The archive as it stands before the run, when there is one.
struct Existing {
    bool exists = false;
    struct stat st {};
    Fd fd;
    std::optional<OldArchive> old;
    quarno::posix::FileMetadata meta;  // what the new archive must keep
};

void openExisting(const Destination& dest, Existing& e)
{
    // Opened once: every check below is of this very file, whatever happens to the name.
    e.fd.reset(::open(dest.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!e.fd.valid()) {
        const int err = errno;
        if (err == ENOENT)
            return;
        if (err == EISDIR)
            throw ZipError(kDestIsFolder, dest.path, "destination is a folder, not an archive");
        if ((err == EACCES || err == EPERM) && ::faccessat(AT_FDCWD, dest.path.c_str(), W_OK, AT_EACCESS) != 0)
            throw ZipError(kNoPermission, dest.path, "no permission to write the archive, left untouched");
        throw ZipError(kError, dest.path, "cannot read archive: " + errnoText(err));
    }
    e.exists = true;
    if (::fstat(e.fd.get(), &e.st) != 0)
        throw ZipError(kError, dest.path, "cannot read archive: " + errnoText(errno));
    if (S_ISDIR(e.st.st_mode))
        throw ZipError(kDestIsFolder, dest.path, "destination is a folder, not an archive");
    if (!S_ISREG(e.st.st_mode))
        throw ZipError(kNotAZip, dest.path, "not a ZIP archive, left untouched");
    // The rename would replace it anyway: what we may not write is not ours to replace.
    int access = ::faccessat(e.fd.get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH);
    if (access != 0 && errno == EINVAL) {
        const std::string self = "/proc/self/fd/" + std::to_string(e.fd.get());
        access = ::faccessat(AT_FDCWD, self.c_str(), W_OK, AT_EACCESS);
    }
    if (access != 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        throw ZipError(kNoPermission, dest.path, "no permission to write the archive, left untouched");
    if (const int err = quarno::posix::readMetadata(e.fd.get(), e.meta))
        throw ZipError(kError, dest.path, "cannot read the archive's owner and rights: " + errnoText(err));
}

// Gives the new, still empty file what the archive it replaces has, so that its users keep
// exactly the access they had; refuses when that cannot be done.
void keepMetadata(int fd, const Destination& dest, const Existing& e)
{
    const std::string why = quarno::posix::applyMetadata(fd, e.meta);
    if (!why.empty())
        throw ZipError(kNoPermission, dest.path, why + ", left untouched");
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the archive under its name is still the file read at the start, as it was then: another
// program, which does not take our lock, may have replaced or rewritten it meanwhile.
bool stillAsRead(const Destination& dest, const Existing& e)
{
    struct stat now {};
    if (::stat(dest.path.c_str(), &now) != 0)
        return !e.exists && errno == ENOENT;
    if (!e.exists || now.st_dev != e.st.st_dev || now.st_ino != e.st.st_ino || now.st_size != e.st.st_size
        || !sameTime(now.st_mtim, e.st.st_mtim))
        return false;
    if (!e.old)
        return true;
    // The same file: its end records are read again through the descriptor that read them.
    std::string bytes(e.old->endRecords().size(), '\0');
    if (quarno::posix::preadFull(e.fd.get(), bytes.data(), bytes.size(), e.old->endRecordsAt())
        != static_cast<ssize_t>(bytes.size()))
        return false;
    return bytes == e.old->endRecords();
}

// Lets a test change the archive at the last moment before it is checked: when the variable
// names a socket someone listens on, a byte is sent and one awaited. Otherwise nothing happens.
void waitAtCommitGate()
{
    const char* gate = testHooks().commitGate;
    sockaddr_un addr {};
    if (!gate || !*gate || std::strlen(gate) >= sizeof addr.sun_path)
        return;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, gate, std::strlen(gate) + 1);
    const Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid() || ::connect(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return;
    char c = 'g';
    if (::write(s.get(), &c, 1) == 1) {
        while (::read(s.get(), &c, 1) < 0 && errno == EINTR) {}
    }
}

// An empty file holds nothing to lose: it is treated as an empty archive.
const OldArchive* readExisting(const Destination& dest, Existing& e)
{
    if (e.exists && e.st.st_size > 0)
        e.old = OldArchive::read(e.fd.get(), dest.path);
    return e.old ? &*e.old : nullptr;
}

struct Listed {
    size_t matched = 0;
    std::vector<std::string> unmatched;  // specifications that matched nothing
};

struct Abandoned {};

// The listing runs on its own thread from the start, and files are zipped while it
// goes on, in the places the merge gives them. `prepare` runs meanwhile (reading
// the existing archive need not hold up the listing) and gives the old archive and
// the pipeline.
Listed listAndZip(const Options& opts, Reporter& rep, FileCollector& collector,
                  const std::function<std::pair<const OldArchive*, Pipeline*>()>& prepare)
{
    std::mutex listMutex;
    std::condition_variable listed;
    std::vector<const SourceFile*> files;  // listed, not yet taken
    bool listingDone = false;
    std::atomic<bool> abandon {false};  // the run failed: the listing is of no use
    collector.onFile = [&](const SourceFile& f) {
        if (abandon.load(std::memory_order_relaxed))
            throw Abandoned {};
        std::lock_guard lk(listMutex);
        files.push_back(&f);
        rep.found(static_cast<uint64_t>(f.st.st_size));
        if (files.size() % 64 == 0)
            listed.notify_one();
    };
    Listed result;
    std::exception_ptr listingError;
    {
        const std::jthread lister = startThread<std::jthread>([&] {
            try {
                for (const auto& spec : opts.specs) {
                    const size_t n = collector.add(spec);
                    if (n == 0)
                        result.unmatched.push_back(spec);
                    result.matched += n;
                }
            } catch (...) {
                listingError = std::current_exception();
            }
            markListed();
            std::lock_guard lk(listMutex);
            listingDone = true;
            listed.notify_one();
        });
        // Should the run fail, the listing stops at its next file rather than
        // keep the failure waiting until the whole tree is listed.
        struct Stop {
            std::atomic<bool>& flag;
            const int unwinding = std::uncaught_exceptions();
            ~Stop()
            {
                if (std::uncaught_exceptions() > unwinding)
                    flag = true;
            }
        } stop {abandon};
        const auto [old, pipeline] = prepare();
        Pipeline& pipe = *pipeline;
        EntryMerge merge(old);
        std::vector<const SourceFile*> batch;
        for (bool done = false; !done;) {
            {
                std::unique_lock lk(listMutex);
                listed.wait(lk, [&] { return !files.empty() || listingDone; });
                batch.clear();
                batch.swap(files);
                done = listingDone;
            }
            for (const EntryMerge::Step& s : merge.take(batch, done)) {
                switch (s.kind) {
                case EntryMerge::Step::Keep:
                    pipe.keep(s.oldIndex);
                    break;
                case EntryMerge::Step::Drop:
                    pipe.drop();
                    break;
                case EntryMerge::Step::Add:
                    pipe.add(*s.file, s.oldIndex);
                    break;
                }
            }
        }
    }
    collector.onFile = nullptr;
    if (listingError)
        std::rethrow_exception(listingError);
    return result;
}

// One pass of the update; nullopt when the archive on disk is no longer the one read, and was left alone.
std::optional<int> updateOnce(const Options& opts, Reporter& rep, const Destination& dest, ArchiveLock& lock,
                              Outcome& outcome)
{
    Existing existing;
    openExisting(dest, existing);
    const OldArchive* old = nullptr;

    const std::string tempName = newTempFileName(dest.name);
    FileCollector collector(opts.recurse, rep);
    if (lock.ownsFile())
        collector.exclude(lock.identity());
    collector.excludeName(tempName);
    if (existing.exists)
        collector.exclude(existing.st);
    std::optional<TempFile> temp;
    OutputFile out(
        [&] {
            temp.emplace(dest.dir, tempName, lock, existing.exists ? 0600 : 0666);
            if (existing.exists)
                keepMetadata(temp->fd(), dest, existing);
            return temp->fd();
        },
        dest.path);
    const StateCache states(dest.dir, dest.name);
    const unsigned cores = usableCores();
    CoreTokens tokens(CoreTokens::defaultFolder(), cores);
    Compressor comp(opts.level, cores, &tokens);
    std::optional<Pipeline> pipeline;

    const Listed listed = listAndZip(opts, rep, collector, [&] {
        old = readExisting(dest, existing);
        if (existing.old)
            states.load(*existing.old);
        pipeline.emplace(opts, rep, old, out, comp);
        return std::pair {old, &*pipeline};
    });
    Pipeline& pipe = *pipeline;
    if (listed.matched == 0) {
        for (const auto& spec : opts.specs)
            rep.error(spec, "nothing matched");
        return kNothingMatched;
    }
    for (const auto& spec : listed.unmatched)
        rep.warn(spec, "nothing matched");
    pipe.finishWriting();

    if (pipe.unchanged() || (!old && pipe.entryCount() == 0)) {
        if (pipe.unchanged() && pipe.freshStates() > 0)
            pipe.saveStates(states, old->binding());
        outcome = pipe.entryCount() == 0 && !old ? Outcome::NotWritten : Outcome::Unchanged;
        rep.info(dest.path, pipe.entryCount() == 0 ? "nothing written" : "archive unchanged: " + pipe.summary());
        return rep.warned() ? kWarnings : kOk;
    }
    const uint64_t cdOffset = out.offset();
    pipe.writeCentral();
    const uint64_t cdSize = out.offset() - cdOffset;
    out.write(endRecords(pipe.entryCount(), cdOffset, cdSize, old ? old->comment() : std::string()));
    out.flush();
    temp->finish();
    waitAtCommitGate();
    if (!stillAsRead(dest, existing))
        return std::nullopt;
    temp->replace(dest.path);
    pipe.saveStates(states, {out.offset(), cdOffset, cdSize, pipe.entryCount(), pipe.centralCrc()});
    outcome = Outcome::Written;
    rep.info(dest.path, pipe.summary());
    return rep.warned() ? kWarnings : kOk;
}

}  // namespace

int updateArchive(const Options& opts, Reporter& rep, Outcome* outcome)
{
    Outcome ignored = Outcome::NotWritten;
    Outcome& out = outcome ? *outcome : ignored;
    const Destination dest = resolveDestination(opts.archive);
    // Found out before anything is made there: such a folder would keep a full temporary file.
    if (const char* why = quarno::posix::folderForbidsReplacing(dest.dir))
        throw ZipError(kNoPermission, dest.dir,
                       std::string("the folder is ") + why
                           + ", so no archive in it can be created or replaced (a temporary file is renamed over "
                             "it); nothing written");
    ArchiveLock lock(dest.dir, dest.name,
                     [&] { rep.note(dest.path, "waiting for another zipper to finish with this archive"); });
    if (const auto code = updateOnce(opts, rep, dest, lock, out))
        return *code;
    rep.note(dest.path, "changed by another program during this run; updating the new archive instead");
    if (const auto code = updateOnce(opts, rep, dest, lock, out))
        return *code;
    throw ZipError(kChangedMeanwhile, dest.path,
                   "changed by another program during this run, twice; left as that program wrote it");
}

}  // namespace pkzip
