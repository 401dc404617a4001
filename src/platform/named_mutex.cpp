#include "platform/named_mutex.h"

#include "platform/message_windows.h"
#include "platform/percent_encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

namespace XPlatform {

std::string NamedMutexPath(const std::string& name) {
  std::string base = RuntimeFolder();
  if (base.empty()) return {};
  std::string dir = base + "/mutex";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  std::string file = XPercentEncode(name, true);
  if (file.empty() || file[0] == '.') file = "%" + file;
  if (file.size() > 240) file.resize(240);
  return dir + "/" + file + ".lock";
}

namespace {
// Open-file-description locks: dropped with the descriptor like flock, and unlike flock they can
// be tested without being taken (F_OFD_GETLK).
struct flock WholeFile(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

// Opens the lock file and tries to take it; answers the descriptor, -1 when held elsewhere
// (busy = true) or when the file cannot be opened (busy = false).
int TryLock(const std::string& name, bool& busy) {
  busy = false;
  std::string path = NamedMutexPath(name);
  if (path.empty()) return -1;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  struct flock l = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &l) != 0) {
    busy = errno == EAGAIN || errno == EACCES;
    ::close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

TNamedMutex::TNamedMutex(const std::string& name) : FName(name) {
  bool busy;
  FFd = TryLock(name, busy);
  FExisted = busy;
}

TNamedMutex::~TNamedMutex() { Release(); }

void TNamedMutex::Release() {
  if (FFd >= 0) {
    ::close(FFd);  // drops the lock
    FFd = -1;
  }
}

bool NamedMutexExists(const std::string& name) {
  // Only asks: taking the lock even for a moment would make a program starting at that instant
  // believe another copy runs.
  std::string path = NamedMutexPath(name);
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock l = WholeFile(F_WRLCK);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

}  // namespace XPlatform
