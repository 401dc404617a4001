/*
 * Performs file-system work through open folder descriptors. Paths are first split into clean
 * names, the folders above a given root are resolved normally, and from the root down every name
 * is opened with O_NOFOLLOW, so later unlinkat, mkdirat and openat calls act on the folder
 * actually opened. TXFd owns each descriptor and closes it on destruction or move-assignment. Tree
 * and pattern deletion recurse through ListFolderAt with a depth limit, and new files are written
 * under an exclusively created temporary name that is then renamed into place.
 */
#include "apps/uninstaller/safe_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/exclusive_files.h"

namespace XInstall {

namespace {

// Deeper trees than this are not walked (a guard against endless or hostile nesting).
constexpr int kMaxDepth = 128;

int OpenDirAt(int dir, const std::string& name) {
  // O_NOFOLLOW makes openat fail when the name is a symbolic link, and O_DIRECTORY makes it fail
  // for a non-folder, so neither can stand in for a subfolder.
  return openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::vector<std::pair<std::string, bool>> ListFolderAt(int folder) {
  std::vector<std::pair<std::string, bool>> out;
  // Reopens "." so that fdopendir gets its own descriptor; closedir then closes only this copy,
  // and the caller's folder descriptor stays open.
  int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return out;
  }
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    bool isDir = false;
    struct stat st;
    // Links are not followed, so a link to a folder is listed as no folder; an entry that vanished
    // or cannot be stat'ed is also listed as no folder.
    if (fstatat(folder, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) isDir = S_ISDIR(st.st_mode);
    out.emplace_back(n, isDir);
  }
  closedir(d);
  return out;
}

TXFd OpenSubFolderAt(int folder, const std::string& name) { return TXFd(OpenDirAt(folder, name)); }

namespace {

bool DeleteTreeIn(int dir, const std::string& leaf, int depth) {
  // Past kMaxDepth the subtree is left in place and false is returned; every ancestor's removal
  // then fails too, because those folders are not empty.
  if (depth > kMaxDepth) return false;
  TXFd sub(OpenDirAt(dir, leaf));
  if (!sub.Valid()) return false;
  bool ok = true;
  for (auto& [name, isDir] : ListFolderAt(sub.Get())) {
    if (isDir)
      ok = DeleteTreeIn(sub.Get(), name, depth + 1) && ok;
    else
      ok = unlinkat(sub.Get(), name.c_str(), 0) == 0 && ok;
  }
  // The folder itself is removed only after its entries, since AT_REMOVEDIR fails on a non-empty
  // folder.
  return unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0 && ok;
}

bool DeleteMatchingIn(int folder, const std::vector<std::string>& patterns, bool subFolders, int depth) {
  if (depth > kMaxDepth) return false;
  bool ok = true;
  auto entries = ListFolderAt(folder);
  // Subfolders are handled before this folder's own files; a subfolder that cannot be opened makes
  // the result false, but the others are still processed.
  if (subFolders)
    for (auto& [name, isDir] : entries) {
      if (!isDir) continue;
      TXFd sub(OpenDirAt(folder, name));
      ok = sub.Valid() && DeleteMatchingIn(sub.Get(), patterns, true, depth + 1) && ok;
    }
  // Each pattern walks all entries, so a name matching two patterns is deleted on the first pass
  // and found missing on the second, which DeleteFileAt counts as success.
  for (const std::string& p : patterns)
    for (auto& [name, isDir] : entries)
      if (!isDir && WildcardMatch(p, name)) ok = DeleteInstalledFileAt(folder, name) && ok;
  return ok;
}

// Case folding covers ASCII A–Z only; any other byte, including UTF-8 sequences, must match
// exactly.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

TXFd::~TXFd() {
  if (FFd >= 0) close(FFd);
}

TXFd& TXFd::operator=(TXFd&& o) noexcept {
  // Without this check, self-assignment would close the descriptor it is about to take over.
  if (this != &o) {
    if (FFd >= 0) close(FFd);
    FFd = o.Release();
  }
  return *this;
}

bool SplitCleanPath(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  // A NUL is rejected because names reach C functions through c_str, where it would cut the name
  // short.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string n = path.substr(i, j - i);
    if (n == "." || n == "..") return false;
    // Empty names from "//" or a trailing "/" are skipped, so "/a//b/" gives {"a","b"}.
    if (!n.empty()) names.push_back(n);
    i = j + 1;
  }
  return true;
}

std::string JoinPath(const std::vector<std::string>& names) {
  if (names.empty()) return "/";
  std::string s;
  for (const std::string& n : names) s += "/" + n;
  return s;
}

std::string NormalPath(const std::string& path) {
  std::vector<std::string> names;
  return SplitCleanPath(path, names) ? JoinPath(names) : path;
}

bool PathInside(const std::string& path, const std::string& folder) {
  std::vector<std::string> p, f;
  // Comparison is by whole names, so "/ab" is not inside "/a"; a folder with more names than the
  // path never contains it.
  if (!SplitCleanPath(path, p) || !SplitCleanPath(folder, f) || p.size() < f.size()) return false;
  for (size_t i = 0; i < f.size(); ++i)
    if (p[i] != f[i]) return false;
  return true;
}

bool PathStrictlyInside(const std::string& path, const std::string& folder) {
  // Example: "/a/b/" and "/a/b" pass PathInside, but both normalise to "/a/b", so this answers
  // false.
  return PathInside(path, folder) && NormalPath(path) != NormalPath(folder);
}

std::string ParentPath(const std::string& path) {
  std::vector<std::string> n;
  // Both the root "/" and a path that is not clean give "/".
  if (!SplitCleanPath(path, n) || n.empty()) return "/";
  n.pop_back();
  return JoinPath(n);
}

std::string BaseName(const std::string& path) {
  std::vector<std::string> n;
  if (!SplitCleanPath(path, n) || n.empty()) return {};
  return n.back();
}

TXFd OpenFolderBelow(const std::string& root, const std::string& path) {
  std::vector<std::string> r, p;
  // An empty r rejects "/" as root, since the walk below needs a folder above the root.
  if (!SplitCleanPath(root, r) || !SplitCleanPath(path, p) || !PathInside(path, root) || r.empty()) {
    errno = EINVAL;
    return TXFd();
  }
  // The folders above the root are taken as they resolve; the root and below are not.
  char resolved[PATH_MAX];
  std::string above = ParentPath(root);
  if (!realpath(above.c_str(), resolved)) return TXFd();
  TXFd cur(open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!cur.Valid()) return TXFd();
  // The walk starts at index r.size()-1, the root's own name. For root "/home/u/app" and path
  // "/home/u/app/bin", "/home/u" is resolved with realpath, then "app" and "bin" are opened
  // without following links.
  for (size_t i = r.size() - 1; i < p.size(); ++i) {
    TXFd next(OpenDirAt(cur.Get(), p[i]));
    if (!next.Valid()) return TXFd();
    // Move-assignment closes the previous level's descriptor, so only one is held at a time.
    cur = std::move(next);
  }
  return cur;
}

TXFd OpenParentBelow(const std::string& root, const std::string& path, std::string& leaf) {
  std::vector<std::string> p;
  // An empty p rejects "/", which has no last name to hand back in leaf.
  if (!SplitCleanPath(path, p) || p.empty() || !PathInside(path, root)) {
    errno = EINVAL;
    return TXFd();
  }
  leaf = p.back();
  std::string parent = ParentPath(path);
  if (!PathInside(parent, root)) {
    // path is the root itself: its parent is resolved as it is.
    char resolved[PATH_MAX];
    if (!realpath(parent.c_str(), resolved)) return TXFd();
    return TXFd(open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return OpenFolderBelow(root, parent);
}

bool DeleteFileAt(int dir, const std::string& leaf) {
  struct stat st;
  // A missing name counts as deleted; any other stat failure is a failure.
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  // ENOENT here covers a name removed between the stat and the unlink.
  return unlinkat(dir, leaf.c_str(), 0) == 0 || errno == ENOENT;
}

bool DeleteInstalledFileAt(int dir, const std::string& leaf) {
  const size_t dot = leaf.find_last_of('.');
  // Only extensions of exactly three characters after the last dot are checked: for "manual.hlp",
  // size minus dot is 4.
  if (dot != std::string::npos && leaf.size() - dot == 4) {
    const std::string ext = leaf.substr(dot);
    if (ext == ".hlp" || ext == ".HLP" || ext == ".Hlp") {
      // Only ".hlp" gives lowercase companions, while ".HLP" and ".Hlp" take ".GID" and ".FTS";
      // the companions' results are ignored, and only the main file decides the answer.
      const bool lower = ext[1] == 'h';
      DeleteFileAt(dir, leaf.substr(0, dot) + (lower ? ".gid" : ".GID"));
      DeleteFileAt(dir, leaf.substr(0, dot) + (lower ? ".fts" : ".FTS"));
    }
  }
  return DeleteFileAt(dir, leaf);
}

bool RemoveEmptyFolderAt(int dir, const std::string& leaf) {
  struct stat st;
  // A link or a file of that name is refused, so nothing is followed into.
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return false;
  return unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0;
}

bool DeleteTreeAt(int dir, const std::string& leaf) {
  struct stat st;
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // A non-folder, including a symbolic link, is unlinked itself.
  if (!S_ISDIR(st.st_mode)) return unlinkat(dir, leaf.c_str(), 0) == 0;
  return DeleteTreeIn(dir, leaf, 0);
}

bool DeleteMatchingAt(int folder, const std::vector<std::string>& patterns, bool subFolders) {
  return DeleteMatchingIn(folder, patterns, subFolders, 0);
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // "*.*" matches every name, even one without a dot, which the general loop below would reject.
  if (pattern == "*.*") return true;
  // Two pointers, going back to the last "*" on a mismatch: linear in practice, never exponential.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Folded(pattern[p]) == Folded(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> SplitPatterns(const std::string& filter) {
  std::vector<std::string> out;
  size_t i = 0;
  // With "<=" the segment after the last ";" is visited even when empty; blank segments are
  // dropped below, so "a; ;b" gives {"a","b"}.
  while (i <= filter.size()) {
    size_t j = filter.find(';', i);
    if (j == std::string::npos) j = filter.size();
    std::string p = filter.substr(i, j - i);
    size_t a = p.find_first_not_of(" \t"), b = p.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(p.substr(a, b - a + 1));
    i = j + 1;
  }
  return out;
}

bool ExistsAt(int dir, const std::string& leaf, bool* isFolder, int64_t* mtime) {
  struct stat st;
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (isFolder) *isFolder = S_ISDIR(st.st_mode);
  // Only the whole seconds of the modification time are reported.
  if (mtime) *mtime = st.st_mtim.tv_sec;
  return true;
}

bool IsRegularFileAt(int dir, const std::string& leaf) {
  struct stat st;
  return fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool NoLinkBelow(const std::string& above, const std::string& path) {
  std::vector<std::string> names;
  if (!SplitCleanPath(path, names)) return false;
  std::string cur;
  for (const std::string& n : names) {
    cur += "/" + n;
    // Names that are the folder above, or lie above it, are skipped. For above "/home/u" and path
    // "/home/u/app/x", only "/home/u/app" and "/home/u/app/x" are checked with lstat.
    if (PathInside(above, cur)) continue;
    struct stat st;
    // The first missing name ends the check with true, since nothing below it can exist yet.
    if (lstat(cur.c_str(), &st) != 0) return true;
    if (S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

TXFd MakeFoldersAt(int dir, const std::vector<std::string>& names, size_t count) {
  // Works on a duplicate, so the returned descriptor can be closed without closing the caller's
  // dir; with count 0 the duplicate itself is returned.
  TXFd cur(fcntl(dir, F_DUPFD_CLOEXEC, 0));
  for (size_t i = 0; i < count && i < names.size() && cur.Valid(); ++i) {
    // An existing name is accepted; if it is a link or no folder, the OpenDirAt below fails, and
    // the loop ends with an invalid descriptor.
    if (mkdirat(cur.Get(), names[i].c_str(), 0755) != 0 && errno != EEXIST) return TXFd();
    cur = TXFd(OpenDirAt(cur.Get(), names[i]));
  }
  return cur;
}

bool WriteFileAt(int dir, const std::string& leaf, const std::string& bytes, bool replace, int64_t mtime,
                 uint32_t mode) {
  // One generator per thread, seeded once, supplies the random part of the temporary names.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string temp;
  const int fd = XPlatform::CreateExclusiveAt(
      dir, 16,
      [&](int) {
        char suffix[20];
        snprintf(suffix, sizeof suffix, "%012llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
        // The temporary name starts with a dot, keeps at most 200 characters of leaf, and ends
        // with 12 random hex digits and ".part".
        return "." + leaf.substr(0, 200) + "." + suffix + ".part";
      },
      mode, temp);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; a zero-byte or failed write ends the loop with
    // failure.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (ok && mtime >= 0) {
    // UTIME_OMIT leaves the access time as it is and sets only the modification time.
    timespec ts[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
    futimens(fd, ts);
  }
  // fsync runs before the rename, so the data is on disk before the name appears; its result and
  // close's are both folded into ok.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok && replace) {
    bool isFolder = false;
    // With replace, an existing entry is unlinked only when it is no folder, and a folder makes
    // the write fail; without replace, the no-replace rename below fails if leaf exists.
    if (ExistsAt(dir, leaf, &isFolder)) ok = !isFolder && unlinkat(dir, leaf.c_str(), 0) == 0;
  }
  if (ok) ok = XPlatform::RenameNoReplaceAt(dir, temp, leaf);
  // On any failure the temporary file is removed, so no ".part" name is left behind.
  if (!ok) unlinkat(dir, temp.c_str(), 0);
  return ok;
}

bool ReadFileAt(int dir, const std::string& leaf, std::string& bytes, int64_t maxBytes) {
  bytes.clear();
  TXFd fd(openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  // O_NONBLOCK keeps open from blocking on a FIFO, which the S_ISREG check then rejects; the size
  // limit is checked before any allocation.
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) return false;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A file that shrank during the read yields the shorter content rather than a failure.
  bytes.resize(done);
  return true;
}

}  // namespace XInstall
