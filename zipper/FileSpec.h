#pragma once
// Turns file specifications into the list of files to zip and their entry names.
#include <sys/stat.h>

#include <memory>
#include <deque>
#include <functional>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Errors.h"

namespace pkzip {

// `*` matches any run of characters, `?` one character; a pattern ending in
// ".*" also matches what its part before ".*" matches, so "*.*" matches every name.
bool matchesPattern(std::string_view pattern, std::string_view name);

bool hasWildcard(std::string_view s);

// The zipper's own temporary and lock files, which are never zipped.
bool isOwnArtifactName(std::string_view name);
std::string tempFilePrefix(const std::string& archiveName);
std::string lockFileName(const std::string& archiveName);

// A relative '/'-separated name with no empty, "." or ".." parts.
bool isSafeEntryName(std::string_view name);

// A folder kept open while its files wait to be read, so that opening them does
// not walk the whole path again. Null when too many are open already.
struct DirRef {
  explicit DirRef(int f) : fd(f) {}
  ~DirRef();
  DirRef(const DirRef&) = delete;
  DirRef& operator=(const DirRef&) = delete;
  static std::shared_ptr<const DirRef> dup(int fd);
  int fd;
};

struct SourceFile {
  std::string path;       // for messages, and for opening without `dir`
  std::string entryName;  // its name in the archive
  struct stat st {};      // as listed, after following symbolic links
  std::shared_ptr<const DirRef> dir;
  std::string leaf;  // the name within `dir`
};

// Opens a listed file for reading, never blocking on a FIFO.
int openSource(const std::shared_ptr<const DirRef>& dir, const std::string& leaf, const std::string& path);
inline int openSource(const SourceFile& f) { return openSource(f.dir, f.leaf, f.path); }

class FileCollector {
 public:
  FileCollector(bool recurse, Reporter& reporter) : recurse_(recurse), rep_(reporter) {}

  // Files with this identity (the archive, its lock file) are silently left out.
  void exclude(const struct stat& st) { excluded_.insert({st.st_dev, st.st_ino}); }

  // Adds what `spec` names; returns the number of files it matched, skipped ones included.
  // A file whose entry name was taken already is reported and dropped.
  size_t add(const std::string& spec);

  // Told of each file kept, which stays at that address for the collector's lifetime.
  std::function<void(const SourceFile&)> onFile;

 private:
  using Id = std::pair<dev_t, ino_t>;
  void scanDir(const std::string& dir, const std::string& prefix, std::string_view pattern, std::vector<Id>& ancestors,
               size_t& matched);
  void addFile(const std::string& path, const std::string& entryName, const struct stat& st, size_t& matched,
               const std::shared_ptr<const DirRef>& dir = nullptr, const std::string& leaf = {});
  void reportStatFailure(const std::string& path, int err, size_t& matched);

  bool recurse_;
  Reporter& rep_;
  std::set<Id> excluded_;
  std::deque<SourceFile> files_;
  std::unordered_map<std::string_view, const SourceFile*> byName_;
};

}  // namespace pkzip
