#pragma once
// The one place that reads a listed file for its entry: it opens the file in its
// folder, makes sure it is still the file listed, reads it, takes its CRC and
// decides whether the old entry for it can stay as it stands.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/Bytes.h"
#include "format/OldArchive.h"
#include "io/EntryCheck.h"
#include "io/FileSpec.h"
#include "io/Uring.h"
#include "posix/Fd.h"

namespace pkzip {

using quarno::posix::Fd;

// The entry of the old archive that a file may be unchanged against.
struct OldEntry {
    const StoredEntry* entry = nullptr;  // none: the file is new to the archive
    int archiveFd = -1;
    uint64_t dataAt = 0;  // where its data starts in the archive
};

// What reading a file came to.
struct SourceRead {
    enum class State {
        Read,  // the entry is made from what was read
        SameAsOldEntry,  // size, time and content are the old entry's, whose data holds together: it stays
        Failed,  // `failure` says why
    };
    State state = State::Read;
    ListedStat st;  // as listed: what the entry records
    uint64_t size = 0;  // bytes read
    uint32_t crc = 0;
    bool changedWhileRead = false;  // written to while being read (or after it was listed)
    bool archiveDiffers = false;  // the old entry matched the file, but its data did not hold together
    bool overCap = false;  // reported size 0 and held more than unsizedCap() bytes
    std::optional<uint32_t> keptDataCrc;  // SameAsOldEntry: the CRC-32 of the old entry's data as stored
    std::string failure;
    int shortage = 0;  // the errno of a failure that ends the run (too many open files, no memory)
};

class SourceReader {
public:
    SourceReader(const SourceFile& f, OldEntry old, EntryCheck& check);
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // A small file, whole, into `buf`; `step` is room for taking the CRC of one that
    // may be unchanged, so that a re-zip touches little memory.
    SourceRead readWhole(Bytes& buf, Bytes& step);
    // The same for one that a batch opened and read from its start (`r`, whose
    // descriptor stays the caller's). `buf` holds what the batch read.
    SourceRead takeBatched(const Uring::Read& r, Bytes& buf);

    // A large file, a piece at a time. open() makes sure it is the regular file listed;
    // then sameAsOldEntry() tells whether its old entry stays, next() reads the following
    // piece (fewer bytes only at its end), and finish() looks whether it changed meanwhile.
    // Each returns false once result() has failed.
    bool open();
    bool sameAsOldEntry(Bytes& step);
    bool next(size_t want, Bytes& piece);
    void finish();
    int fd() const { return fd_.get(); }
    const SourceRead& result() const { return r_; }

private:
    bool openFile();
    bool statsAsListed(int fd, struct stat& now);
    bool isListedFile(const struct stat& now);
    // The whole file holds the old entry's size and CRC, read a step at a time;
    // otherwise it is back at its start.
    bool holdsOldContent(Bytes& step);
    void fail(const std::string& why, int err = 0);

    const SourceFile& f_;
    OldEntry old_;
    EntryCheck& check_;
    Fd fd_;
    SourceRead r_;
};

// Files that report size 0 (procfs, sysfs) are read to their end, up to this many
// bytes: 64 MiB (a test hook may set fewer).
uint64_t unsizedCap();

// Size and modification time of a file equal those of its entry.
inline bool sameSizeAndTime(const StoredEntry& e, const ListedStat& st)
{
    return sameSizeAndTime(e, static_cast<uint64_t>(st.st_size), st.st_mtime);
}

// Tests only: with the read gate hook set, no file is opened for reading until the
// file it names, created here, has been removed again (so that a test can change a
// file between its listing and its reading).
void passReadGate();

}  // namespace pkzip
