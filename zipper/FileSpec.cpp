#include "FileSpec.h"

#include <dirent.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace pkzip {

namespace {

// Code points, leniently: a byte that is not valid UTF-8 stands for itself.
std::vector<uint32_t> codePoints(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    bool ok = c < 0x80 || (n > 0 && c < 0xF8 && i + n < s.size());
    uint32_t cp = n == 3 ? c & 0x07u : n == 2 ? c & 0x0Fu : c & 0x1Fu;
    for (size_t k = 1; ok && k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    if (c < 0x80 || !ok) {
      out.push_back(c);
      ++i;
    } else {
      out.push_back(cp);
      i += n + 1;
    }
  }
  return out;
}

bool globMatch(const std::vector<uint32_t>& p, const std::vector<uint32_t>& s) {
  size_t pi = 0, si = 0, starP = SIZE_MAX, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
      ++pi, ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starS = si;
    } else if (starP != SIZE_MAX) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + '/' + name;
}

std::string kindOf(mode_t m) {
  if (S_ISFIFO(m)) return "a FIFO";
  if (S_ISSOCK(m)) return "a socket";
  if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
  if (S_ISDIR(m)) return "a folder";
  return "not a regular file";
}

}  // namespace

namespace {
std::atomic<int> g_openDirs{0};
int maxOpenDirs() {
  static const int limit = [] {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
      r.rlim_cur = r.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &r);
    }
    ::getrlimit(RLIMIT_NOFILE, &r);
    // Leave most descriptors to the files being read and the archives.
    return r.rlim_cur == RLIM_INFINITY ? 4096 : static_cast<int>(std::min<rlim_t>(r.rlim_cur / 2, 65536));
  }();
  return limit;
}
}  // namespace

DirRef::~DirRef() {
  ::close(fd);
  --g_openDirs;
}

std::shared_ptr<const DirRef> DirRef::dup(int fd) {
  if (g_openDirs.load() >= maxOpenDirs() - 64) return nullptr;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  ++g_openDirs;
  return std::make_shared<const DirRef>(copy);
}

int openSource(const std::shared_ptr<const DirRef>& dir, const std::string& leaf, const std::string& path) {
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  return dir ? ::openat(dir->fd, leaf.c_str(), flags) : ::open(path.c_str(), flags);
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  const auto s = codePoints(name);
  if (globMatch(codePoints(pattern), s)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return globMatch(codePoints(pattern.substr(0, pattern.size() - 2)), s);
  return false;
}

bool hasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string tempFilePrefix(const std::string& archiveName) { return "." + archiveName + ".pkzip-tmp-"; }
std::string lockFileName(const std::string& archiveName) { return "." + archiveName + ".pkzip-lock"; }

bool isOwnArtifactName(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return false;
  if (name.find(".pkzip-tmp-", 1) != std::string_view::npos) return true;
  constexpr std::string_view lock = ".pkzip-lock";
  return name.size() > lock.size() + 1 && name.substr(name.size() - lock.size()) == lock;
}

bool isSafeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  size_t start = 0;
  while (true) {
    const size_t end = name.find('/', start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

void FileCollector::reportStatFailure(const std::string& path, int err, size_t& matched) {
  ++matched;
  rep_.warn(path, err == ELOOP ? "symbolic link loop, skipped" : "cannot read: " + errnoText(err) + ", skipped");
}

void FileCollector::addFile(const std::string& path, const std::string& entryName, const struct stat& st,
                            size_t& matched, const std::shared_ptr<const DirRef>& dir, const std::string& leaf) {
  if (excluded_.count({st.st_dev, st.st_ino})) return;
  ++matched;
  if (!S_ISREG(st.st_mode)) {
    rep_.warn(path, kindOf(st.st_mode) + ", skipped");
    return;
  }
  if (!isSafeEntryName(entryName)) {
    rep_.warn(path, "no safe entry name, skipped");
    return;
  }
  if (const auto it = byName_.find(entryName); it != byName_.end()) {
    const SourceFile& first = *it->second;
    if (first.st.st_dev != st.st_dev || first.st.st_ino != st.st_ino)
      rep_.warn(path, "same entry name as \"" + first.path + "\", skipped");
    return;
  }
  const SourceFile& f = files_.emplace_back(SourceFile{path, entryName, st, dir, leaf});
  byName_.emplace(f.entryName, &f);
  if (onFile) onFile(f);
}

size_t FileCollector::add(const std::string& spec) {
  size_t matched = 0;
  std::vector<Id> ancestors;
  struct stat st {};
  if (::stat(spec.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ancestors.push_back({st.st_dev, st.st_ino});
      scanDir(spec, "", "*", ancestors, matched);
    } else {
      std::string name = spec;
      while (name.size() > 1 && name.back() == '/') name.pop_back();
      name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
      addFile(spec, name, st, matched);
    }
    return matched;
  }
  const int err = errno;
  const size_t slash = spec.rfind('/');
  const std::string last = spec.substr(slash == std::string::npos ? 0 : slash + 1);
  if (!hasWildcard(last)) {
    if (err == ELOOP) reportStatFailure(spec, err, matched);
    return matched;
  }
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : spec.substr(0, slash);
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return matched;
  ancestors.push_back({st.st_dev, st.st_ino});
  scanDir(dir, "", last, ancestors, matched);
  return matched;
}

void FileCollector::scanDir(const std::string& dir, const std::string& prefix, std::string_view pattern,
                            std::vector<Id>& ancestors, size_t& matched) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    rep_.warn(dir, "cannot read folder: " + errnoText(errno) + ", skipped");
    return;
  }
  std::vector<std::pair<std::string, unsigned char>> names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name, e->d_type);
  }
  if (errno != 0) rep_.warn(dir, "cannot read folder: " + errnoText(errno));
  std::sort(names.begin(), names.end());
  const int dfd = ::dirfd(d);
  std::shared_ptr<const DirRef> ref;
  bool triedRef = false;
  for (const auto& [name, type] : names) {
    if (isOwnArtifactName(name)) continue;
    const bool maybeDir = type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN;
    const bool wanted = matchesPattern(pattern, name);
    if (!wanted && !(recurse_ && maybeDir)) continue;
    const std::string path = joinPath(dir, name);
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, 0) != 0) {
      if (wanted) reportStatFailure(path, errno, matched);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!recurse_) continue;
      const Id id{st.st_dev, st.st_ino};
      if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
        rep_.warn(path, "symbolic link loop, not followed");
        continue;
      }
      ancestors.push_back(id);
      scanDir(path, prefix + name + "/", pattern, ancestors, matched);
      ancestors.pop_back();
    } else if (wanted) {
      if (!triedRef && S_ISREG(st.st_mode)) {
        ref = DirRef::dup(dfd);
        triedRef = true;
      }
      addFile(path, prefix + name, st, matched, ref, name);
    }
  }
  ::closedir(d);
}

}  // namespace pkzip
