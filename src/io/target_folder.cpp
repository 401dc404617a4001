/*
 * Implements writing into a folder held open by descriptor. TXTargetFolder opens a folder or a
 * chain of subfolders without following links, creates exclusive temporaries, and gives them a
 * final name by a rename that never replaces. Each temporary is recorded in a fixed table of 32
 * atomic slots until Publish or Discard drops it, so XRemovePendingTemporaries can unlink
 * leftovers with only atomic exchanges and unlinkat. XWriteNewFile runs the steps in order: open
 * the folder, create the temporary, let the caller write, fsync, close, publish, and discard on
 * any failure.
 */
#include "io/target_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/exclusive_files.h"

namespace XCore {

namespace {

// Temporaries waiting to be published, readable from a signal handler: a slot holds the folder's
// descriptor (-1 free, -2 being filled) and the name.
struct TPendingSlot {
  // -1 means free, -2 means claimed while Name is copied, and 0 or more is the folder descriptor.
  // The descriptor is stored last, so a reader that sees it also sees the name.
  std::atomic<int> Folder{-1};
  char Name[NAME_MAX + 1] = {};
};
// When all 32 slots are taken, a further temporary is not recorded.
constexpr int kSlots = 32;
TPendingSlot gPending[kSlots];

void AddPending(int folder, const std::string& name) {
  // A name longer than NAME_MAX would not fit Name, so it is not recorded.
  if (name.size() > NAME_MAX) return;
  for (TPendingSlot& s : gPending) {
    int expected = -1;
    // The compare-exchange claims a free slot atomically, so two threads never fill the same slot.
    if (!s.Folder.compare_exchange_strong(expected, -2)) continue;
    std::memcpy(s.Name, name.c_str(), name.size() + 1);
    s.Folder.store(folder);
    return;
  }
}

void DropPending(int folder, const std::string& name) {
  for (TPendingSlot& s : gPending) {
    // Both the descriptor and the name must match; only the first match is released.
    if (s.Folder.load() != folder || name != s.Name) continue;
    s.Folder.store(-1);
    return;
  }
}

size_t ExtensionStart(const std::string& name) {
  const size_t dot = name.rfind('.');
  // A dot at position 0 starts a hidden name, not an extension, so ".profile" has none.
  return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

void XRemovePendingTemporaries() {
  for (TPendingSlot& s : gPending) {
    // exchange(-1) takes each slot once, so an entry is unlinked at most once even if this runs
    // twice.
    const int folder = s.Folder.exchange(-1);
    if (folder >= 0) ::unlinkat(folder, s.Name, 0);
  }
}

TXTargetFolder::~TXTargetFolder() { Close(); }

bool TXTargetFolder::Open(const std::string& path) {
  Close();
  // O_DIRECTORY refuses anything but a folder, and O_CLOEXEC keeps the descriptor out of child
  // processes.
  FFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FFd < 0) return false;
  // Trailing slashes are dropped from the stored path, "/" kept, so PathOf adds exactly one
  // separator.
  FPath = path;
  while (FPath.size() > 1 && FPath.back() == '/') FPath.pop_back();
  return true;
}

bool TXTargetFolder::OpenSubfolder(const TXTargetFolder& parent, const std::vector<std::string>& names, bool create) {
  Close();
  // Every name is checked before any folder is made, so a bad name late in the list creates
  // nothing.
  for (const std::string& n : names)
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || n.find('\0') != std::string::npos) {
      errno = EINVAL;
      return false;
    }
  if (parent.FFd < 0) {
    errno = EBADF;
    return false;
  }
  // The parent's descriptor is duplicated, so each step can close the previous one without closing
  // the parent's.
  int fd = ::fcntl(parent.FFd, F_DUPFD_CLOEXEC, 0);
  std::string path = parent.FPath;
  for (const std::string& n : names) {
    // A negative fd here means the previous step failed, and errno still holds that step's error.
    if (fd < 0) return false;
    // EEXIST is accepted: whatever is there is judged by the openat that follows.
    if (create && ::mkdirat(fd, n.c_str(), 0755) != 0 && errno != EEXIST) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return false;
    }
    // O_NOFOLLOW: a link planted in the folder's place is refused, not followed.
    const int next = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    struct stat st {};
    if (next < 0 && e == ENOTDIR && ::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      e = ELOOP;  // a link, told apart from a file in the folder's place
    ::close(fd);
    // errno is restored after close, so the caller sees the open's error.
    errno = e;
    fd = next;
    // Example: a parent at "/" with names "a" and "b" gives "/a" and then "/a/b".
    path = path == "/" ? "/" + n : path + "/" + n;
  }
  if (fd < 0) return false;
  FFd = fd;
  FPath = path;
  return true;
}

void TXTargetFolder::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FPath.clear();
}

std::string TXTargetFolder::PathOf(const std::string& name) const {
  return FPath == "/" ? "/" + name : FPath + "/" + name;
}

std::string TXTemporaryNames::For(const std::string& name, int n) const {
  // Example with the default names: "IMG.JPG" gives ".~IMG.JPG.part" for n 0 and
  // ".~IMG.JPG.2.part" for n 2; names longer than NameRoom are cut.
  return Prefix + name.substr(0, NameRoom) + (n ? "." + std::to_string(n) : std::string()) + Suffix;
}

int TXTargetFolder::CreateTemporary(const std::string& name, std::string& tempName) {
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  // The lambda turns each try number into a name through TemporaryNames.For.
  const int fd = XPlatform::CreateExclusiveAt(
      FFd, TemporaryNames.Tries, [&](int n) { return TemporaryNames.For(name, n); }, 0644, tempName);
  // A name is recorded only after it was created, so the signal cleanup never unlinks a name this
  // call did not make.
  if (fd >= 0) AddPending(FFd, tempName);
  return fd;
}

std::string TXTargetFolder::Publish(const std::string& tempName, const std::string& wanted, bool numbered) {
  if (FFd < 0) {
    errno = EBADF;
    return {};
  }
  const size_t ext = ExtensionStart(wanted);
  const std::string base = wanted.substr(0, ext), extension = wanted.substr(ext);
  // n 0 tries wanted itself, and from 1 on base + n + extension: if "IMG.JPG" is taken, "IMG1.JPG"
  // comes next, then "IMG2.JPG".
  for (long n = 0; n < INT_MAX; ++n) {
    const std::string candidate = n ? base + std::to_string(n) + extension : wanted;
    if (XPlatform::RenameNoReplaceAt(FFd, tempName, candidate)) {
      DropPending(FFd, tempName);
      return candidate;
    }
    // Any error other than EEXIST, or a taken name with numbering off, ends the loop with the
    // rename's errno; the temporary stays in place and stays pending.
    if (errno != EEXIST || !numbered) return {};
  }
  errno = EEXIST;
  return {};
}

void TXTargetFolder::Discard(const std::string& tempName) {
  if (FFd < 0) return;
  // Dropped from the pending table before it is unlinked.
  DropPending(FFd, tempName);
  ::unlinkat(FFd, tempName.c_str(), 0);
}

bool XWriteNewFile(const std::string& path, const std::function<bool(XPlatform::TStream& file)>& write) {
  std::string folderPath, name;
  XPlatform::SplitFolderAndName(path, folderPath, name);
  TXTargetFolder folder;
  // An empty name part fails before any folder is opened.
  if (name.empty() || !folder.Open(folderPath)) return false;
  std::string temp;
  const int fd = folder.CreateTemporary(name, temp);
  if (fd < 0) return false;
  bool ok = false;
  try {
    XPlatform::THandleStream file(fd);
    ok = write(file);
  } catch (...) {
    ::close(fd);
    folder.Discard(temp);
    throw;
  }
  // fsync and close run even when write answered false, so the descriptor is always closed; ok
  // needs all three to succeed.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // numbered is false: a taken name fails instead of getting a number.
  if (ok && !folder.Publish(temp, name, false).empty()) return true;
  // errno from the failing step is kept across Discard, whose unlinkat could change it.
  const int e = errno;
  folder.Discard(temp);
  errno = e;
  return false;
}

}  // namespace XCore
