/*
 * Creates a file under a name of its own and later renames it over a target. The caller fills it
 * through the descriptor, then calls sync() before close(), which gives the descriptor up, and
 * before replace(), so the data is on disk when the name changes. The destructor removes a file
 * that was created but not renamed.
 */
#include "posix/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

namespace quarno::posix {

ReplacementFile::ReplacementFile(std::string dir, const std::string& name, Naming naming, mode_t mode)
    : dir_(std::move(dir)),
      path_(dir_.empty() || dir_.back() == '/' ? dir_ + name : dir_ + '/' + name)
{
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (naming == Naming::Exact) {
        fd_.reset(::open(path_.c_str(), kFlags, mode));
    } else {
        // mkostemp would make it 0600 whatever the caller wants.
        static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device rd;
        // Both ends are inclusive: sizeof counts 62 characters and the closing NUL, 63 in all, so
        // the last index is 61.
        std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
        const std::string stem = path_;
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            path_ = stem;
            for (int i = 0; i < 6; ++i)
                path_ += kLetters[pick(rd)];
            fd_.reset(::open(path_.c_str(), kFlags, mode));
            if (!fd_.valid() && errno != EEXIST)
                break;
        }
    }
    // Kept apart from fd_, which close() empties; the destructor must still remove a file made
    // here, but never one that made an Exact open fail.
    made_ = fd_.valid();
}

ReplacementFile::~ReplacementFile()
{
    fd_.reset();
    if (made_ && !replaced_)
        ::unlink(path_.c_str());
}

int ReplacementFile::sync() { return ::fsync(fd_.get()) != 0 ? errno : 0; }

int ReplacementFile::close()
{
    // close() gives up the number even when it fails: it must never be closed twice.
    return ::close(fd_.release()) != 0 ? errno : 0;
}

int ReplacementFile::replace(const std::string& target)
{
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return errno;
    replaced_ = true;
    // Flushes dir_, so target has to lie in that same folder.
    const Fd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || ::fsync(folder.get()) != 0)
        return errno;
    return 0;
}

}  // namespace quarno::posix
