// Block devices and partitions as the command line lists them: from /sys/class/block (size,
// removable flag, vendor and model), the volume's boot sector (label, file system) and
// /proc/self/mountinfo (mount points).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace XCore {

struct TDeviceInfo {
  std::string Name;  // sdb1
  std::string Path;  // /dev/sdb1
  std::string Parent;  // sdb for a partition, else empty
  bool IsPartition = false;
  int64_t Size = 0;  // bytes
  bool Removable = false;
  std::string Vendor, Model;
  std::string Label, FileSystem;  // from the boot sector (or the mount table), empty when unknown
  std::vector<std::string> MountPoints;
  bool NoMedium = false;  // a card reader with no card in it (size 0)
  bool IsSystem = false;  // the disk (or a partition of the disk) that holds the running system
  bool Readable = false;
  int ReadErrno = 0;  // why it cannot be read (EACCES, ENOMEDIUM, ...)
  // A partition the kernel does not list (of a loop device, or of a whole-card image): its number
  // in the table (--partition N), the disk or image it is read from, and its first byte there.
  int Partition = 0;
  std::string DiskPath;
  int64_t PartitionStart = 0;
};

struct TDeviceSources {
  std::string SysBlock = "/sys/class/block";
  std::string DevDir = "/dev";
  std::string MountInfo = "/proc/self/mountinfo";
  bool KeepEmptyReaders = false;  // list removable disks without a medium too
};

// Every block device of non-zero size (and, when asked, every empty removable reader), sorted by
// name (a disk before its partitions). A whole disk whose partitions the kernel does not list (a
// loop device without partition scanning) gets the partitions of its table as rows of their own,
// with Partition set.
std::vector<TDeviceInfo> ListDevices(const TDeviceSources& sources = {});

// The partitions of the table at the start of a whole disk or whole-card image (disk: its name,
// path and size; fd: open on it for reading): one row each, named "NAME partition N", with the
// file system and label of its volume.
std::vector<TDeviceInfo> TablePartitions(const TDeviceInfo& disk, int fd);

// File system name and volume label from the first 512 bytes of a volume ("FAT12", "FAT16",
// "FAT32", "exFAT", "NTFS"; empty when unknown).
void SniffVolume(const uint8_t* sector, size_t size, std::string& fileSystem, std::string& label);

// Mount points of the device with this major:minor ("8:17"), from a mountinfo file.
std::vector<std::string> MountPointsOf(const std::string& mountInfo, const std::string& majorMinor, std::string* fsType = nullptr);

// The mount table entry whose mount point holds this path (the longest match): device number
// "major:minor" and the mount point. False when it cannot be told.
bool MountOfPath(const std::string& path, std::string& majorMinor, std::string& mountPoint,
                 const std::string& mountInfo = "/proc/self/mountinfo");

// How user may get read access to a device or image, from its owner, group and mode: join the
// file's own group when that group may read it (never the root group), else ask its owner, or run
// as root; for root itself (refused all the same) no advice to run as root.
std::string AccessHint(const std::string& path, uid_t user = ::geteuid());

std::string FormatSize(int64_t bytes);  // "1.9 GiB", "512 B"

}  // namespace XCore
