#pragma once
// Turns file specifications into the list of files to zip and their entry names.
#include <sys/stat.h>

#include <set>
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

struct SourceFile {
  std::string path;       // what to open
  std::string entryName;  // its name in the archive
  struct stat st {};      // after following symbolic links
};

class FileCollector {
 public:
  FileCollector(bool recurse, Reporter& reporter) : recurse_(recurse), rep_(reporter) {}

  // Files with this identity (the archive, its lock file) are silently left out.
  void exclude(const struct stat& st) { excluded_.insert({st.st_dev, st.st_ino}); }

  // Adds what `spec` names; returns the number of files it matched, skipped ones included.
  size_t add(const std::string& spec);

  // The collected files with duplicate entry names reported and dropped.
  std::vector<SourceFile> take();

 private:
  using Id = std::pair<dev_t, ino_t>;
  void scanDir(const std::string& dir, const std::string& prefix, std::string_view pattern, std::vector<Id>& ancestors,
               size_t& matched);
  void addFile(const std::string& path, const std::string& entryName, const struct stat& st, size_t& matched);
  void reportStatFailure(const std::string& path, int err, size_t& matched);

  bool recurse_;
  Reporter& rep_;
  std::set<Id> excluded_;
  std::vector<SourceFile> files_;
};

}  // namespace pkzip
