/*
 * Supplies the context that install and removal items share. The constructor reads the desktop
 * places and fills the path macros, and Expand substitutes them. The open and permit methods turn
 * a target path into a folder descriptor. With no Guard the walk starts at / and may create
 * folders. With a Guard each target is checked first, the walk starts at the root the Guard
 * answers, and each refusal is appended to Refused as "path: why".
 */
#include "apps/uninstaller/item_context.h"
#include "apps/uninstaller/refusal_texts.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace XInstall {

namespace {

std::string OwnExecutable() {
  char buf[PATH_MAX];
  // readlink adds no terminating NUL, so the string is built from the length it answers. On
  // failure the result is empty.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string TempFolder() {
  const char* t = std::getenv("TMPDIR");
  // Only an absolute TMPDIR is taken, and the result always ends in a slash: TMPDIR=/var/tmp gives
  // "/var/tmp/".
  std::string s = t && *t == '/' ? t : "/tmp";
  if (s.back() != '/') s += '/';
  return s;
}

std::string ComputerName() {
  char buf[256] = {};
  // The zeroed buffer and the size one short of it keep the name NUL-terminated even when
  // gethostname truncates it.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

// Installing: the folders above the target are taken as they are and made when asked.
TXFd OpenPlain(const std::vector<std::string>& names, size_t count, bool create) {
  TXFd cur(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (size_t i = 0; i < count && cur.Valid(); ++i) {
    // An existing folder (EEXIST) is accepted. Any other mkdirat failure ends the walk with an
    // invalid descriptor.
    if (create && mkdirat(cur.Get(), names[i].c_str(), 0755) != 0 && errno != EEXIST) return TXFd();
    // The next folder is opened relative to cur before cur is replaced. A failed open leaves cur
    // invalid, which ends the loop.
    cur = TXFd(openat(cur.Get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return cur;
}

}  // namespace

TXUIContext::TXUIContext() : Places(TXPlaces::FromEnvironment()) {
  IsAdmin = [] { return geteuid() == 0; };
  SetStandardMacros();
}

void TXUIContext::SetStandardMacros() {
  const std::string exe = OwnExecutable();
  const size_t slash = exe.find_last_of('/');
  // Example: "/opt/p/bin/un" gives "<exe>" = "/opt/p/bin/" and "<exen>" = "un". With no slash at
  // all, "<exe>" is empty and "<exen>" is the whole path.
  Macros["<exe>"] = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  Macros["<exen>"] = slash == std::string::npos ? exe : exe.substr(slash + 1);
  Macros["<tmp>"] = TempFolder();
  Macros["<win>"] = "/usr/";
  Macros["<sys>"] = "/usr/lib/";
  Macros["<com>"] = ComputerName();
  Macros["<data>"] = "";
}

std::string TXUIContext::Expand(const std::string& text) const {
  if (text.find('<') == std::string::npos) return text;
  std::string s = text;
  for (const auto& [name, value] : Macros) {
    size_t pos = 0;
    // pos steps past the inserted value, so a value that contains its own macro name is not
    // rescanned and the loop ends.
    while ((pos = s.find(name, pos)) != std::string::npos) {
      s.replace(pos, name.size(), value);
      pos += value.size();
    }
  }
  return s;
}

XPlatform::TRegRoot TXUIContext::RegRoot(uint32_t rootID) const {
  switch (rootID) {
    case rkClassesRoot: return XPlatform::TRegRoot::ClassesRoot;
    case rkLocalMachine:
      // A null IsAdmin counts as no administrator rights. rkCurrentUser and unknown numbers fall
      // to the default.
      return IsAdmin && IsAdmin() ? XPlatform::TRegRoot::LocalMachine : XPlatform::TRegRoot::CurrentUser;
    case rkUsers: return XPlatform::TRegRoot::Users;
    case rkCurrentConfig: return XPlatform::TRegRoot::CurrentConfig;
    default: return XPlatform::TRegRoot::CurrentUser;
  }
}

bool TXUIContext::Permits(const TXTarget& target) {
  if (!Guard) return true;
  std::string root, why;
  if (Guard->Allows(target, root, why)) return true;
  Refused.push_back(target.Path + ": " + why);
  return false;
}

TXFd TXUIContext::OpenParent(const TXTarget& target, std::string& leaf, bool create) {
  std::vector<std::string> names;
  if (!SplitCleanPath(target.Path, names) || names.empty()) {
    if (Guard) Refused.push_back(target.Path + ": " + XRefusal("ymrnotcleanp"));
    return TXFd();
  }
  if (!Guard) {
    leaf = names.back();
    // Only this unguarded path uses create. In the unguarded case a path that fails SplitCleanPath
    // notes no refusal.
    return OpenPlain(names, names.size() - 1, create);
  }
  std::string root, why;
  if (!Guard->Allows(target, root, why)) {
    Refused.push_back(target.Path + ": " + why);
    return TXFd();
  }
  TXFd fd = OpenParentBelow(root, target.Path, leaf);
  // Only ELOOP or ENOTDIR are noted as a refusal. Other failures, such as ENOENT, leave Refused
  // unchanged, so callers can read errno.
  if (!fd.Valid() && (errno == ELOOP || errno == ENOTDIR))
    Refused.push_back(target.Path + ": " + XRefusal("ymrlinkonway"));
  return fd;
}

TXFd TXUIContext::OpenFolder(const TXTarget& target, bool create) {
  std::vector<std::string> names;
  if (!SplitCleanPath(target.Path, names)) {
    if (Guard) Refused.push_back(target.Path + ": " + XRefusal("ymrnotcleanp"));
    return TXFd();
  }
  if (!Guard) return OpenPlain(names, names.size(), create);
  std::string root, why;
  if (!Guard->Allows(target, root, why)) {
    Refused.push_back(target.Path + ": " + why);
    return TXFd();
  }
  TXFd fd = OpenFolderBelow(root, target.Path);
  if (!fd.Valid() && (errno == ELOOP || errno == ENOTDIR))
    Refused.push_back(target.Path + ": " + XRefusal("ymrlinkonway"));
  return fd;
}

}  // namespace XInstall
