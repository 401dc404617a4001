/*
 * Lists the block devices of a Linux system. Each entry under the sysfs block directory gives a
 * name, size, removability, vendor and model, its mount points from the mount info and, from its
 * first sector, a file system and label. Disks whose partitions sysfs does not list get rows from
 * their partition table, disks holding the running system are marked with their partitions, and
 * the list is sorted so each disk comes before its partitions. Helpers find the mount that holds a
 * path, build an access hint for an unreadable device and format sizes.
 */
#include "io/block_devices.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/card_mounts.h"
#include "io/card_sources.h"
#include "io/file_system_detection.h"
#include "io/partition_table.h"

namespace XCore {

namespace fs = std::filesystem;

namespace {

// Reads the first line of a file with blanks trimmed at both ends. A missing file gives an empty
// string.
std::string ReadLine(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}

}  // namespace

void SniffVolume(const uint8_t* s, size_t size, std::string& fileSystem, std::string& label) {
  fileSystem.clear();
  label.clear();
  // With fewer than 512 bytes, both fields stay empty.
  if (size < 512) return;
  const TXDetectedFileSystem detected = XDetectFileSystem(s);
  fileSystem = detected.LayoutName();
  label = detected.Geometry.VolumeName;
}

std::vector<std::string> MountPointsOf(const std::string& mountInfo, const std::string& majorMinor, std::string* fsType) {
  std::vector<std::string> points;
  for (const auto& m : XCore::XReadMounts(mountInfo)) {
    // Only mounts of the same "major:minor" device count. The first matching mount's type fills
    // fsType, and only when the caller passed it empty.
    if (m.MajorMinor != majorMinor) continue;
    points.push_back(m.Point);
    if (fsType && fsType->empty()) *fsType = m.Type;
  }
  return points;
}

// The longest mount point that contains the path wins, and on equal length the later entry in the
// mount info wins. Since "/" contains every path, "/media/card/dcim" with mounts "/" and
// "/media/card" picks "/media/card".
bool MountOfPath(const std::string& path, std::string& majorMinor, std::string& mountPoint, const std::string& mountInfo) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return false;
  const std::string full = p.string();
  size_t best = 0;
  bool found = false;
  for (const auto& m : XCore::XReadMounts(mountInfo)) {
    const std::string& mp = m.Point;
    // The check for '/' after the prefix keeps "/media/cardx" from counting as inside
    // "/media/card".
    bool inside = full == mp || mp == "/" || (full.size() > mp.size() && full.compare(0, mp.size(), mp) == 0 && full[mp.size()] == '/');
    if (inside && mp.size() >= best) {
      best = mp.size();
      majorMinor = m.MajorMinor;
      mountPoint = mp;
      found = true;
    }
  }
  return found;
}

std::vector<TDeviceInfo> TablePartitions(const TDeviceInfo& disk, int fd) {
  std::vector<TDeviceInfo> rows;
  XPlatform::THandleStream stream(fd);
  int sectorBytes = 0;  // the unit of the table: the disk's logical sector size
  // The size stays 0 when the ioctl fails, and that 0 is what XReadPartitionTable gets.
  if (::ioctl(fd, BLKSSZGET, &sectorBytes) != 0) sectorBytes = 0;
  for (const XCore::TXPartition& p : XCore::XReadPartitionTable(stream, disk.Size, sectorBytes).Partitions) {
    TDeviceInfo d;
    d.Name = disk.Name + " partition " + std::to_string(p.Index);
    // The path is the disk's path plus a --partition option with the index, not a device node of
    // its own.
    d.Path = disk.Path + " --partition " + std::to_string(p.Index);
    d.Parent = disk.Name;
    d.IsPartition = true;
    d.Partition = p.Index;
    d.DiskPath = disk.Path;
    d.PartitionStart = p.Start;
    d.Size = p.Size;
    d.Removable = disk.Removable;
    d.Readable = true;
    uint8_t sector[512];
    // p.Start is used as a byte offset into the disk. Only a full 512-byte read is sniffed;
    // otherwise the file system and label stay empty.
    if (::pread(fd, sector, sizeof sector, p.Start) == 512) SniffVolume(sector, 512, d.FileSystem, d.Label);
    rows.push_back(std::move(d));
  }
  return rows;
}

std::vector<TDeviceInfo> ListDevices(const TDeviceSources& src) {
  std::vector<TDeviceInfo> list;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(src.SysBlock, ec)) {
    TDeviceInfo d;
    d.Name = entry.path().filename().string();
    const fs::path dir = entry.path();
    const std::string sectors = ReadLine(dir / "size");
    // The size file counts 512-byte units, so "62333952" gives 31914983424 bytes. An entry without
    // a plain number is skipped.
    if (sectors.empty() || !std::all_of(sectors.begin(), sectors.end(), ::isdigit)) continue;
    d.Size = std::stoll(sectors) * 512;
    d.Path = src.DevDir + "/" + d.Name;
    d.IsPartition = fs::exists(dir / "partition", ec);
    // A partition's directory lies inside its disk's directory.
    fs::path diskDir = dir;
    if (d.IsPartition) {
      // canonical follows the sysfs link to the real directory, whose parent is the disk's
      // directory. If that fails, the partition reads its own directory and has no Parent.
      fs::path real = fs::canonical(dir, ec);
      if (!ec) {
        diskDir = real.parent_path();
        d.Parent = diskDir.filename().string();
      }
    }
    // SD cards in built-in readers (mmcblk) report 0 but are pulled out like any card.
    d.Removable = ReadLine(diskDir / "removable") == "1" || diskDir.filename().string().starts_with("mmcblk");
    // An empty reader (no card in it) has size 0: listed only when asked for.
    d.NoMedium = d.Size == 0;
    // A row with no medium is kept only when KeepEmptyReaders is set and it is a removable whole
    // disk.
    if (d.NoMedium && !(src.KeepEmptyReaders && d.Removable && !d.IsPartition)) continue;
    d.Vendor = ReadLine(diskDir / "device" / "vendor");
    d.Model = ReadLine(diskDir / "device" / "model");
    if (d.Model.empty()) d.Model = ReadLine(diskDir / "device" / "name");  // SD cards: mmcblk0/device/name
    std::string fsType;
    const std::string mm = ReadLine(dir / "dev");
    if (!mm.empty()) d.MountPoints = MountPointsOf(src.MountInfo, mm, &fsType);

    // An empty reader is never opened and gets ENOMEDIUM. A failed open or read keeps its errno in
    // ReadErrno.
    int fd = d.NoMedium ? -1 : ::open(d.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (d.NoMedium) {
      d.ReadErrno = ENOMEDIUM;
    } else if (fd >= 0) {
      uint8_t sector[512];
      ssize_t n = ::pread(fd, sector, sizeof sector, 0);
      // A short read leaves Readable false and ReadErrno at 0.
      d.Readable = n == 512;
      if (n < 0) d.ReadErrno = errno;
      if (d.Readable) SniffVolume(sector, 512, d.FileSystem, d.Label);
      ::close(fd);
    } else {
      d.ReadErrno = errno;
    }
    // The mount's type is used only when the sector gave no file system.
    if (d.FileSystem.empty() && !fsType.empty()) d.FileSystem = fsType;
    list.push_back(d);
  }
  // Partitions only the table knows of.
  const size_t listed = list.size();
  // Only the rows taken from sysfs are visited. A disk is scanned when it is readable, whole and
  // has no listed partition. The row is copied because push_back below can reallocate list.
  for (size_t i = 0; i < listed; ++i) {
    const TDeviceInfo disk = list[i];
    if (disk.IsPartition || !disk.Readable ||
        std::any_of(list.begin(), list.end(), [&](const TDeviceInfo& p) { return p.Parent == disk.Name; }))
      continue;
    int fd = ::open(disk.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    for (TDeviceInfo& d : TablePartitions(disk, fd)) list.push_back(std::move(d));
    ::close(fd);
  }
  // A disk that holds the running system (its root, boot or home) is marked, with its partitions.
  std::vector<std::string> systemDisks;
  // Each of these mount points marks its row's disk, Parent or else its own name. Every row of
  // that disk, partitions included, then gets IsSystem.
  for (const TDeviceInfo& d : list)
    for (const std::string& m : d.MountPoints)
      if (m == "/" || m == "/boot" || m == "/boot/efi" || m == "/home" || m == "/usr" || m == "/var")
        systemDisks.push_back(d.Parent.empty() ? d.Name : d.Parent);
  for (TDeviceInfo& d : list)
    d.IsSystem = std::find(systemDisks.begin(), systemDisks.end(), d.Parent.empty() ? d.Name : d.Parent) != systemDisks.end();
  // Rows are grouped under their disk with the disk first, then shorter names before longer ones,
  // so "sda2" precedes "sda10".
  std::sort(list.begin(), list.end(), [](const TDeviceInfo& a, const TDeviceInfo& b) {
    const std::string& ka = a.IsPartition && !a.Parent.empty() ? a.Parent : a.Name;
    const std::string& kb = b.IsPartition && !b.Parent.empty() ? b.Parent : b.Name;
    if (ka != kb) return ka < kb;
    if (a.IsPartition != b.IsPartition) return !a.IsPartition;
    if (a.Name.size() != b.Name.size()) return a.Name.size() < b.Name.size();
    return a.Name < b.Name;
  });
  return list;
}

std::string AccessHint(const std::string& path, uid_t user) {
  struct stat st {};
  // When stat fails, only the general advice is returned. user 0 is root.
  if (::stat(path.c_str(), &st) != 0) return "run quorvin-recover as root (sudo), or join the group that owns it";
  const struct passwd* owner = ::getpwuid(st.st_uid);
  const struct group* g = ::getgrgid(st.st_gid);
  const std::string ownerName = owner ? owner->pw_name : std::to_string(st.st_uid);
  const std::string group = g ? g->gr_name : std::to_string(st.st_gid);
  char mode[8];
  // The permission bits as four octal digits, for example "0660".
  std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  const std::string who = "it belongs to " + ownerName + ":" + group + " with mode " + mode;
  if (user == 0) return who + ", and even root is refused (a security module or an exclusive hold on it)";
  std::string how;
  // Joining root's group would hand out far more than this device: never advised.
  if ((st.st_mode & S_IRGRP) && st.st_gid != 0)
    how = "join the '" + group + "' group (sudo usermod -aG " + group + " $USER, then log in again), or ";
  else if (st.st_uid != user)
    how = "ask " + ownerName + " to let you read it, or ";
  // how is empty when the device is not group-readable by a non-root group and the user owns it,
  // so only the root advice is left.
  return who + "; " + how + "run quorvin-recover as root (sudo)";
}

// Divides by 1024 up to TiB and keeps one decimal below 10. 1536 gives "1.5 KiB", and 31914983424
// is about 29.7 GiB, so it gives "30 GiB".
std::string FormatSize(int64_t bytes) {
  static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes);
  int u = 0;
  while (v >= 1024 && u < 4) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, v < 10 ? "%.1f %s" : "%.0f %s", v, units[u]);
  return buf;
}

}  // namespace XCore
