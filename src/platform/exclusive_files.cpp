/*
 * Creates and renames files through a folder descriptor. Candidate names are tried in turn with an
 * exclusive openat. A rename that never replaces falls back to a hard link plus unlink.
 * CanCreateFileIn combines these to probe a folder by making a file and removing it again.
 */
#include "platform/exclusive_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace XPlatform {

void SplitFolderAndName(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  // Example: "a/b" gives folder "a" and name "b"; "/b" gives "/" and "b"; "b" gives "." and "b".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

int CreateExclusiveAt(int folder, int tries, const std::function<std::string(int)>& nameFor, mode_t mode,
                      std::string& name) {
  for (int n = 0; n < tries; ++n) {
    name = nameFor(n);
    const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    // Any error other than a taken name, such as a permission error or a missing folder, ends the
    // search at once, with errno as the open call left it.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool RenameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only a missing kernel or file-system feature leads to the fallback; every other error, EEXIST
  // among them, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A hard link fails on any existing entry, and never follows one.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

bool CanCreateFileIn(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // O_TMPFILE makes a file with no name, so no name can clash and nothing needs removing
  // afterwards.
  int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Not every file system has unnamed files: a named one, removed again.
    std::string name;
    fd = CreateExclusiveAt(
        dir, 10000, [](int n) { return n == 0 ? std::string("tmp.tmp") : "tmp" + std::to_string(n) + ".tmp"; }, 0600,
        name);
    if (fd >= 0) ::unlinkat(dir, name.c_str(), 0);
  }
  // errno is saved before the closes, which may overwrite it, so the caller sees the error of the
  // creation attempt.
  const int error = errno;
  if (fd >= 0) ::close(fd);
  ::close(dir);
  errno = error;
  return fd >= 0;
}

}  // namespace XPlatform
