#include "io/card_mounts.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace XCore {

namespace fs = std::filesystem;

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as three octal digits.
std::string Unmangle(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(((s[i + 1] - '0') << 6 | (s[i + 2] - '0') << 3 | (s[i + 3] - '0')) & 0xFF);
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string MajorMinorOf(dev_t d) { return std::to_string(major(d)) + ":" + std::to_string(minor(d)); }

std::string ReadLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// The disk a block device belongs to and all of that disk's partitions, from /sys.
void AddDiskAndPartitions(const std::string& mm, std::vector<std::string>& out) {
  out.push_back(mm);
  std::error_code ec;
  fs::path p = fs::canonical("/sys/dev/block/" + mm, ec);
  if (ec) return;
  const fs::path disk = fs::exists(p / "partition", ec) ? p.parent_path() : p;
  if (std::string d = ReadLine(disk / "dev"); !d.empty()) out.push_back(d);
  for (const auto& e : fs::directory_iterator(disk, ec)) {
    std::error_code ec2;
    if (!fs::exists(e.path() / "partition", ec2)) continue;
    if (std::string d = ReadLine(e.path() / "dev"); !d.empty()) out.push_back(d);
  }
}

bool SameFile(const std::string& path, const struct stat& target) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

// Whether a file a process holds open is the card: the image itself, or a block device among
// devs (the loop device over the image, the card's disk or one of its partitions).
bool HoldsCard(const std::string& fd, const struct stat& image, const std::vector<std::string>& devs) {
  struct stat st {};
  if (::stat(fd.c_str(), &st) != 0) return false;
  if (S_ISBLK(st.st_mode)) return std::find(devs.begin(), devs.end(), MajorMinorOf(st.st_rdev)) != devs.end();
  return S_ISREG(image.st_mode) && st.st_dev == image.st_dev && st.st_ino == image.st_ino;
}

// Whether a process that has the card open was started with the mount point among its arguments:
// how a FUSE mount (fusefat IMAGE POINT, fusefat /dev/loopN POINT), whose source field names only
// the file system, is told apart.
bool ServedFromCard(const std::string& point, const struct stat& image, const std::vector<std::string>& devs) {
  std::error_code ec;
  const fs::path wanted = fs::weakly_canonical(point, ec);
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    bool holds = false;
    std::error_code ec2;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", ec2)) {
      if (HoldsCard(fd.path().string(), image, devs)) {
        holds = true;
        break;
      }
    }
    if (!holds) continue;
    std::ifstream in(proc.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    for (size_t at = 0; at < cmdline.size();) {
      size_t end = cmdline.find('\0', at);
      if (end == std::string::npos) end = cmdline.size();
      fs::path arg = cmdline.substr(at, end - at);
      at = end + 1;
      if (arg.empty()) continue;
      if (arg.is_relative()) arg = fs::read_symlink(proc.path() / "cwd", ec2) / arg;
      if (fs::weakly_canonical(arg, ec2) == wanted) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<TXMount> XReadMounts(const std::string& mountInfo) {
  std::vector<TXMount> mounts;
  std::ifstream in(mountInfo);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, root, word;
    TXMount m;
    if (!(fields >> id >> parent >> m.MajorMinor >> root >> m.Point)) continue;
    while (fields >> word && word != "-") {
    }
    fields >> m.Type >> m.Source;
    m.Point = Unmangle(m.Point);
    m.Source = Unmangle(m.Source);
    mounts.push_back(std::move(m));
  }
  return mounts;
}

std::vector<std::string> XCardDeviceNumbers(const std::string& source, const std::string& mountInfo) {
  std::vector<std::string> devs;
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return devs;
  if (S_ISBLK(st.st_mode)) {
    AddDiskAndPartitions(MajorMinorOf(st.st_rdev), devs);
  } else if (S_ISREG(st.st_mode)) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/sys/block", ec)) {
      std::string backing = ReadLine(e.path() / "loop" / "backing_file");
      if (backing.empty()) continue;
      // A backing file removed since shows as "path (deleted)"; its inode still matches.
      if (!SameFile(backing, st)) continue;
      if (std::string d = ReadLine(e.path() / "dev"); !d.empty()) AddDiskAndPartitions(d, devs);
    }
  }
  // Mounts of any of those devices, and mounts (FUSE) whose source names the image or one of them.
  const std::vector<TXMount> mounts = XReadMounts(mountInfo);
  std::vector<std::string> mounted;
  for (const TXMount& m : mounts) {
    bool card = std::find(devs.begin(), devs.end(), m.MajorMinor) != devs.end();
    struct stat ms {};
    if (!card && !m.Source.empty() && m.Source[0] == '/' && ::stat(m.Source.c_str(), &ms) == 0) {
      if (S_ISREG(st.st_mode)) card = ms.st_dev == st.st_dev && ms.st_ino == st.st_ino;
      if (S_ISBLK(ms.st_mode))
        card = card || std::find(devs.begin(), devs.end(), MajorMinorOf(ms.st_rdev)) != devs.end();
    }
    if (!card && m.Type.rfind("fuse", 0) == 0) card = ServedFromCard(m.Point, st, devs);
    if (card) mounted.push_back(m.MajorMinor);
  }
  devs.insert(devs.end(), mounted.begin(), mounted.end());
  std::sort(devs.begin(), devs.end());
  devs.erase(std::unique(devs.begin(), devs.end()), devs.end());
  return devs;
}

bool XFolderIsOnCard(const std::string& folder, const std::string& source, const std::string& mountInfo) {
  std::error_code ec;
  fs::path p = fs::absolute(folder, ec);
  if (ec) return false;
  struct stat st {};
  while (::stat(p.c_str(), &st) != 0) {
    if (p == p.root_path() || p.empty()) return false;
    p = p.parent_path();
  }
  const std::vector<std::string> devs = XCardDeviceNumbers(source, mountInfo);
  return std::find(devs.begin(), devs.end(), MajorMinorOf(st.st_dev)) != devs.end();
}

}  // namespace XCore
