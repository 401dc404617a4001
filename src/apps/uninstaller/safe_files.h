// File operations of the uninstaller and the install steps, made relative to open folders so that
// a symbolic link can never lead them somewhere else: below a trusted folder every name is opened
// with O_NOFOLLOW, files are deleted with unlinkat, and new files are written under a temporary
// name created exclusively and published with renameat2(RENAME_NOREPLACE).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace XInstall {

// An owned descriptor.
class TXFd {
public:
  TXFd() = default;
  explicit TXFd(int fd) : FFd(fd) {}
  ~TXFd();
  TXFd(TXFd&& o) noexcept : FFd(o.Release()) {}
  TXFd& operator=(TXFd&& o) noexcept;
  TXFd(const TXFd&) = delete;
  TXFd& operator=(const TXFd&) = delete;
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  int Release() {
    int f = FFd;
    FFd = -1;
    return f;
  }

private:
  int FFd = -1;
};

// Splits an absolute path into its names ("//" and a trailing "/" are fine); false for a relative
// path, an empty one, or one with a "." or ".." name or a NUL.
bool SplitCleanPath(const std::string& path, std::vector<std::string>& names);
// The path rebuilt from its names ("/" for none).
std::string JoinPath(const std::vector<std::string>& names);
// "/a//b/" → "/a/b"; the text unchanged when it is no clean absolute path.
std::string NormalPath(const std::string& path);
// Lexical: path is folder or lies below it (both clean absolute paths).
bool PathInside(const std::string& path, const std::string& folder);
bool PathStrictlyInside(const std::string& path, const std::string& folder);
std::string ParentPath(const std::string& path);
std::string BaseName(const std::string& path);

// Opens the folder that holds path's last name. root is a folder that path lies in (or equals):
// the folders above root are resolved as they are, root itself and every name below it are opened
// without following links. leaf gets the last name. An invalid descriptor with errno set
// (ELOOP or ENOTDIR for a link on the way, ENOENT for a missing folder) on failure.
TXFd OpenParentBelow(const std::string& root, const std::string& path, std::string& leaf);
// Opens a folder itself the same way.
TXFd OpenFolderBelow(const std::string& root, const std::string& path);

// Deletes a file (or a symbolic link itself); a missing one counts as deleted, a folder fails.
bool DeleteFileAt(int dir, const std::string& leaf);
// File deletion of an installed file: a help file (".hlp") takes its ".gid" and ".fts"
// companions with it; otherwise as DeleteFileAt.
bool DeleteInstalledFileAt(int dir, const std::string& leaf);
// Removes an empty folder; fails when it is missing, not empty or no folder.
bool RemoveEmptyFolderAt(int dir, const std::string& leaf);
// Deletes a folder with everything in it, never following links (a link is removed itself).
bool DeleteTreeAt(int dir, const std::string& leaf);
// Deletes the files matching any of the patterns ("*" and "?", letter case ignored, "*.*" is
// every name) in the folder with DeleteInstalledFileAt, first in its subfolders when asked. Matching folders are left and
// count as success. Answers whether every deletion succeeded.
bool DeleteMatchingAt(int folder, const std::vector<std::string>& patterns, bool subFolders);
// Windows wildcard matching as above.
bool WildcardMatch(const std::string& pattern, const std::string& name);
// Splits "a;b; c" into its patterns (blank ones dropped).
std::vector<std::string> SplitPatterns(const std::string& filter);

// The names in a folder (without "." and ".."), each with whether it is a folder (a link is none).
std::vector<std::pair<std::string, bool>> ListFolderAt(int folder);
// A subfolder, not through a link.
TXFd OpenSubFolderAt(int folder, const std::string& name);
// Whether the name exists in the folder (without following a link), and whether it is a folder.
bool ExistsAt(int dir, const std::string& leaf, bool* isFolder = nullptr, int64_t* mtime = nullptr);
// Whether the name is a regular file itself (a link to one is not).
bool IsRegularFileAt(int dir, const std::string& leaf);
// Whether no name of the path below the folder above (not the folder above itself) is a symbolic
// link; a missing name ends the check with true.
bool NoLinkBelow(const std::string& above, const std::string& path);
// Creates the missing folders of names below the open folder, never following links; answers
// the last folder opened.
TXFd MakeFoldersAt(int dir, const std::vector<std::string>& names, size_t count);
// Writes bytes as a new file: a temporary name is created exclusively, written and published
// under leaf without replacing anything. With replace an existing file (never a folder) is
// deleted first. mtime (seconds since 1970) is set when not negative.
bool WriteFileAt(int dir, const std::string& leaf, const std::string& bytes, bool replace, int64_t mtime = -1,
                 uint32_t mode = 0644);
// Reads a regular file (not through a link), at most maxBytes; false when larger or unreadable.
bool ReadFileAt(int dir, const std::string& leaf, std::string& bytes, int64_t maxBytes);

}  // namespace XInstall
