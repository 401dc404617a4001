#include "io/target_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace XCore {

namespace {

// Temporaries waiting to be published, readable from a signal handler: a slot holds the folder's
// descriptor (-1 free, -2 being filled) and the name.
struct TPendingSlot {
  std::atomic<int> Folder{-1};
  char Name[NAME_MAX + 1] = {};
};
constexpr int kSlots = 32;
TPendingSlot gPending[kSlots];

void AddPending(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return;
  for (TPendingSlot& s : gPending) {
    int expected = -1;
    if (!s.Folder.compare_exchange_strong(expected, -2)) continue;
    std::memcpy(s.Name, name.c_str(), name.size() + 1);
    s.Folder.store(folder);
    return;
  }
}

void DropPending(int folder, const std::string& name) {
  for (TPendingSlot& s : gPending) {
    if (s.Folder.load() != folder || name != s.Name) continue;
    s.Folder.store(-1);
    return;
  }
}

// Names longer than this are cut in the temporary's name so that it stays within NAME_MAX.
constexpr size_t kTempNameRoom = 200;

size_t ExtensionStart(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

}  // namespace

void XRemovePendingTemporaries() {
  for (TPendingSlot& s : gPending) {
    const int folder = s.Folder.exchange(-1);
    if (folder >= 0) ::unlinkat(folder, s.Name, 0);
  }
}

TXTargetFolder::~TXTargetFolder() { Close(); }

bool TXTargetFolder::Open(const std::string& path) {
  Close();
  FFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FFd < 0) return false;
  FPath = path;
  while (FPath.size() > 1 && FPath.back() == '/') FPath.pop_back();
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

int TXTargetFolder::CreateTemporary(const std::string& name, std::string& tempName) {
  if (FFd < 0) {
    errno = EBADF;
    return -1;
  }
  const std::string stem = ".~" + name.substr(0, kTempNameRoom);
  for (long n = 0; n < 1000; ++n) {
    tempName = stem + (n ? "." + std::to_string(n) : std::string()) + ".part";
    const int fd = ::openat(FFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      AddPending(FFd, tempName);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

namespace {

// Gives from the name to without replacing anything: EEXIST when to is taken.
bool MoveNoReplace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // No RENAME_NOREPLACE here: a hard link fails on any existing entry, and never follows one.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

}  // namespace

std::string TXTargetFolder::Publish(const std::string& tempName, const std::string& wanted, bool numbered) {
  if (FFd < 0) {
    errno = EBADF;
    return {};
  }
  const size_t ext = ExtensionStart(wanted);
  const std::string base = wanted.substr(0, ext), extension = wanted.substr(ext);
  for (long n = 0; n < INT_MAX; ++n) {
    const std::string candidate = n ? base + std::to_string(n) + extension : wanted;
    if (MoveNoReplace(FFd, tempName, candidate)) {
      DropPending(FFd, tempName);
      return candidate;
    }
    if (errno != EEXIST || !numbered) return {};
  }
  errno = EEXIST;
  return {};
}

void TXTargetFolder::Discard(const std::string& tempName) {
  if (FFd < 0) return;
  DropPending(FFd, tempName);
  ::unlinkat(FFd, tempName.c_str(), 0);
}

bool XWriteNewFile(const std::string& path, const std::function<bool(XPlatform::TStream& file)>& write) {
  const size_t slash = path.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  TXTargetFolder folder;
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
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok && !folder.Publish(temp, name, false).empty()) return true;
  const int e = errno;
  folder.Discard(temp);
  errno = e;
  return false;
}

}  // namespace XCore
