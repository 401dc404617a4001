#include "net/download_target.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace XNet {

namespace {

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  std::string path;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    path = folder.substr(0, pos);
    if (path.empty() || ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) continue;
    return false;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// Gives the temporary the final name without replacing anything; file systems without
// RENAME_NOREPLACE get a hard link and an unlink, which cannot replace either.
bool RenameNoReplace(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return false;
  ::unlinkat(dir, from.c_str(), 0);
  return true;
}

}  // namespace

TXDownloadTarget::~TXDownloadTarget() { Discard(); }

bool TXDownloadTarget::Create(const std::string& targetPath) {
  Discard();
  const size_t slash = targetPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : targetPath.substr(0, slash));
  FName = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
  if (FName.empty() || FName == "." || FName == "..") {
    errno = EISDIR;
    return false;
  }
  if (!MakeFolders(folder)) return false;
  FDir = ::open(folder.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  if (FDir < 0) return false;
  // A name left by a job that was killed is not ours to remove; take the next one.
  for (int n = 0; n < 100; ++n) {
    FTempName = n == 0 ? FName + ".~tmp" : FName + "." + std::to_string(n) + ".~tmp";
    FFd = ::openat(FDir, FTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (FFd >= 0) {
      FTempPath = (folder == "/" ? "" : folder) + "/" + FTempName;
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int e = errno;
  ::close(FDir);
  FDir = -1;
  FTempName.clear();
  errno = e;
  return false;
}

bool TXDownloadTarget::Publish() {
  if (FFd < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = ::fsync(FFd) == 0 || errno == EINVAL;
  ok = (::close(FFd) == 0) && ok;
  FFd = -1;
  int e = errno;
  if (ok) {
    // An old target goes first. A busy one gets a few more tries; a folder is never removed.
    for (int attempt = 0; attempt < 101; ++attempt) {
      if (::unlinkat(FDir, FName.c_str(), 0) == 0 || errno == ENOENT) break;
      e = errno;
      if (errno != EBUSY || attempt == 100) {
        ok = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (ok) {
    ok = RenameNoReplace(FDir, FTempName, FName);
    e = errno;
  }
  if (ok) {
    FTempName.clear();
    FTempPath.clear();
  }
  Discard();
  errno = e;
  return ok;
}

void TXDownloadTarget::Discard() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (FDir >= 0) {
    if (!FTempName.empty()) ::unlinkat(FDir, FTempName.c_str(), 0);
    ::close(FDir);
  }
  FDir = -1;
  FTempName.clear();
  FTempPath.clear();
}

}  // namespace XNet
