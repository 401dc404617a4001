#include "platform/replaced_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace XPlatform {

namespace {

// Closes a descriptor and removes a temporary on every way out that does not publish it.
struct TTemporary {
  int Dir = -1;
  int Fd = -1;
  std::string Name;
  bool Published = false;
  ~TTemporary() {
    const int saved = errno;
    if (Fd >= 0) ::close(Fd);
    if (!Published && !Name.empty()) ::unlinkat(Dir, Name.c_str(), 0);
    if (Dir >= 0) ::close(Dir);
    errno = saved;
  }
};

// Gives the finished temporary the name when it is free; EEXIST when it is not.
bool PublishNew(int dir, const std::string& temp, const std::string& name) {
  if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without rename flags: a hard link cannot replace either.
  if (::linkat(dir, temp.c_str(), dir, name.c_str(), 0) != 0) return false;
  ::unlinkat(dir, temp.c_str(), 0);
  return true;
}

// Gives the finished temporary the name: without replacing when it is free, else by exchanging
// it with the regular file there.
bool PublishReplacing(int dir, const std::string& temp, const std::string& name) {
  if (PublishNew(dir, temp, name)) return true;
  if (errno != EEXIST) return false;
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EEXIST;
    return false;
  }
  if (::renameat2(dir, temp.c_str(), dir, name.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlinkat(dir, temp.c_str(), 0);  // now the old content
    return true;
  }
  if (errno != EINVAL) return false;
  return ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;  // atomic all the same
}

using TPublish = bool (*)(int dir, const std::string& temp, const std::string& name);

bool SaveWhole(const std::string& path, const std::function<bool(TStream& file)>& write, mode_t mode,
               TPublish publish) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EISDIR;
    return false;
  }
  TTemporary t;
  t.Dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (t.Dir < 0) return false;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && t.Fd < 0; ++attempt) {
    std::string temp = "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    t.Fd = ::openat(t.Dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (t.Fd >= 0)
      t.Name = temp;
    else if (errno != EEXIST)
      return false;
  }
  if (t.Fd < 0) return false;
  THandleStream file(t.Fd);
  if (!write(file)) {
    if (errno == 0) errno = EIO;
    return false;
  }
  if (::fsync(t.Fd) != 0) return false;
  const int fd = t.Fd;
  t.Fd = -1;
  if (::close(fd) != 0) return false;
  if (!publish(t.Dir, t.Name, name)) return false;
  t.Published = true;
  return true;
}

}  // namespace

bool SaveFileReplacing(const std::string& path, const std::function<bool(TStream& file)>& write, mode_t mode) {
  return SaveWhole(path, write, mode, PublishReplacing);
}

bool SaveNewFile(const std::string& path, const std::function<bool(TStream& file)>& write, mode_t mode) {
  return SaveWhole(path, write, mode, PublishNew);
}

}  // namespace XPlatform
