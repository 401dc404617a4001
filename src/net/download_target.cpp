/*
 * Writes a download into a temporary file next to its target and gives it the target's name only
 * once it is complete. Create makes the folder chain, opens the folder and creates the temporary;
 * the caller writes through Fd; Publish flushes, closes and renames; Discard, also run by the
 * destructor, removes whatever was not published. FFd, FTempName and FFolder are shared across
 * these calls, and Publish clears FTempName before its closing Discard so the published file is
 * kept.
 */
#include "net/download_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <QStandardPaths>

#include "platform/exclusive_files.h"

namespace XNet {

namespace {

// Creates each prefix ending before a "/" and then the whole path. The search starts one past pos,
// so a leading "/" is never a split point: "/a/b" tries "/a" and then "/a/b". An existing entry
// (EEXIST) is passed over even when it is a file, which is why the final stat checks that the
// folder is a directory.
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

// With folder "/d" and file "<tmp>a.zip", the macro is dropped and target becomes "/d/a.zip".
// Without a closing ">" the name is kept as it is and the "<" check below rejects it. A leading
// "." also rules out "." and "..".
bool OfferedDownloadTarget(const std::string& file, const std::string& folder, std::string& target) {
  std::string name = file;
  if (!name.empty() && name[0] == '<')
    if (size_t end = name.find('>'); end != std::string::npos) name.erase(0, end + 1);
  if (name.empty() || name[0] == '.' || folder.empty()) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0' || c == '\n' || c == '\r' || c == '<' || c == '>') return false;
  target = folder + (folder.back() == '/' ? "" : "/") + name;
  return true;
}

std::string UserDownloadFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
}

TXDownloadTarget::~TXDownloadTarget() { Discard(); }

bool TXDownloadTarget::Create(const std::string& targetPath) {
  // Drops any temporary left by an earlier Create on this object before starting again.
  Discard();
  FPublished.clear();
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
  // errno is saved because Close may overwrite it before the caller reads it.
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
  // EINVAL from fsync means the descriptor cannot be synced, which is not taken as a failure; the
  // close result is still required.
  bool ok = ::fsync(FFd) == 0 || errno == EINVAL;
  ok = (::close(FFd) == 0) && ok;
  // Cleared at once, so the Discard below never closes this descriptor a second time.
  FFd = -1;
  int e = errno;
  if (ok) {
    // What is there stays: a taken name gives a numbered one.
    const std::string name = FFolder.Publish(FTempName, FName, true);
    ok = !name.empty();
    e = errno;
    if (ok) FPublished = FFolder.PathOf(name);
  }
  // A published file no longer has a temporary name, so Discard leaves it alone; on failure the
  // name is kept and Discard removes the temporary.
  if (ok) FTempName.clear();
  Discard();
  errno = e;
  return ok;
}

// Can be called any number of times: each step checks or resets its own state.
void TXDownloadTarget::Discard() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTempName.empty()) FFolder.Discard(FTempName);
  FFolder.Close();
  FTempName.clear();
}

}  // namespace XNet
