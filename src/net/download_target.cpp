#include "net/download_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/exclusive_files.h"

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

}  // namespace

TXDownloadTarget::~TXDownloadTarget() { Discard(); }

bool TXDownloadTarget::Create(const std::string& targetPath) {
  Discard();
  std::string folder;
  XPlatform::SplitFolderAndName(targetPath, folder, FName);
  if (FName.empty() || FName == "." || FName == "..") {
    errno = EISDIR;
    return false;
  }
  if (!MakeFolders(folder) || !FFolder.Open(folder)) return false;
  // A name left by a job that was killed is not ours to remove; take the next one.
  FFolder.TemporaryNames = {"", ".~tmp", std::string::npos, 100};
  FFd = FFolder.CreateTemporary(FName, FTempName);
  if (FFd >= 0) return true;
  const int e = errno;
  FFolder.Close();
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
      if (::unlinkat(FFolder.Fd(), FName.c_str(), 0) == 0 || errno == ENOENT) break;
      e = errno;
      if (errno != EBUSY || attempt == 100) {
        ok = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (ok) {
    ok = !FFolder.Publish(FTempName, FName, false).empty();
    e = errno;
  }
  if (ok) FTempName.clear();
  Discard();
  errno = e;
  return ok;
}

void TXDownloadTarget::Discard() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTempName.empty()) FFolder.Discard(FTempName);
  FFolder.Close();
  FTempName.clear();
}

}  // namespace XNet
