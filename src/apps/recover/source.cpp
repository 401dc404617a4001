/*
 * Checks a card source before a scan, and turns each problem into one message and an exit code.
 * ProbeSource stats the path, accepts only block devices or non-empty regular files, and opens the
 * source through a device or a file reader. It then reads the partition table and picks a FAT or
 * exFAT partition, either the only one or the one the user named. It narrows the reader to that
 * partition and reopens it, then reads the first 512 bytes to name the file system. It fills
 * TSourceProbe as it goes. DescribeCardError and DescribePartitions turn error codes and partition
 * tables into the texts of those messages.
 */
#include "apps/recover/source.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "io/block_devices.h"
#include "core/error_records.h"
#include "io/card_sources.h"
#include "io/exfat_volume.h"
#include "io/fat_volume.h"
#include "io/file_system_detection.h"
#include "io/partition_table.h"
#include "recovery/volume_scanner.h"

namespace XRecover {

using namespace XCore;
namespace fs = std::filesystem;

std::string DescribeCardError(const std::string& path, uint32_t code, int32_t value) {
  switch (code) {
    case errDriveAccessDenied:
    case errFileAccessDenied:
      return "cannot read " + path + ": permission denied; " + AccessHint(path);
    case errDriveAbsent:
      return path + ": the card is not there (no such device, no medium, or it was removed)";
    case errFileNotFound: return path + ": no such file or device";
    case errSeekFailed:
    case errReadFailed:
      // The system error text is added only when a nonzero value came with the code.
      return path + ": the card cannot be read" + (value ? std::string(" (") + std::strerror(value) + ")" : std::string());
    case errOS:
      return path + ": cannot be opened" + (value ? std::string(" (") + std::strerror(value) + ")" : std::string());
    // Unknown codes are shown by number.
    default: return path + ": cannot be read (error " + std::to_string(code) + ")";
  }
}

std::string DescribePartitions(const TXPartitionTable& table) {
  std::string out;
  for (const TXPartition& p : table.Partitions)
    out += "  " + std::to_string(p.Index) + "  " + FormatSize(p.Size) + "  " + p.TypeName + "  " +
           (p.FileSystem.empty() ? std::string("no known file system") : p.FileSystem) + "\n";
  return out;
}

int ProbeSource(const std::string& path, int64_t userSize, int partition, TSourceProbe& probe, std::string& message) {
  // The probe is reset first, so no field from an earlier call survives an early return.
  probe = TSourceProbe{};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int e = errno;
    message = e == ENOENT ? path + ": no such device or card image file"
                          : path + ": cannot be opened (" + std::strerror(e) + ")";
    return 3;
  }
  if (S_ISDIR(st.st_mode)) {
    message = path + " is a folder; give a device (such as /dev/sdb1) or a card image file";
    return 3;
  }
  if (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)) {
    message = path + " is neither a block device nor a card image file";
    return 3;
  }
  probe.IsDevice = S_ISBLK(st.st_mode);
  // Only EACCES is reported here. Other access failures fall through to Open, which reports its
  // own error.
  if (::access(path.c_str(), R_OK) != 0 && errno == EACCES) {
    message = DescribeCardError(path, probe.IsDevice ? errDriveAccessDenied : errFileAccessDenied, EACCES);
    return 3;
  }
  // A device's size comes from the opened disk below, so only an image is checked for being empty.
  if (!probe.IsDevice && st.st_size == 0) {
    message = path + " is empty: it is no card image";
    return 3;
  }

  std::unique_ptr<TXCustomDiskIO> io;
  if (probe.IsDevice)
    io = std::make_unique<TXDiskIO>();
  else
    io = std::make_unique<TXFileDiskIO>();
  // The error record is cleared so that the one read after a failed Open belongs to that Open.
  XClearError();
  if (!io->Open(path, ioRead)) {
    TXErrorData* err = XErrorData();
    // A missing record or a zero code becomes errUnspecified.
    const uint32_t code = err ? err->Code : errUnspecified;
    message = DescribeCardError(path, code ? code : errUnspecified, err ? err->Value : 0);
    XClearError();
    return 3;
  }
  // A --size given by the user wins over the size the disk reports.
  probe.Size = userSize > 0 ? userSize : io->DiskInfo.DiskSize;
  if (probe.Size <= 0) {
    message = path + " reports no size; give the card's size with --size (such as --size 2G)";
    return 3;
  }
  uint8_t sector[512] = {};
  int32_t got = 0;
  try {
    // A whole card (or its image) starts with a partition table: read its FAT or exFAT partition.
    // A device knows its logical sector size, the unit of its table; for an image it is found out.
    probe.Table = XReadPartitionTable(*io->GetStream(), probe.Size, probe.IsDevice ? int(io->DiskInfo.BytesPerSector) : 0);
    const TXPartition* chosen = nullptr;
    // The partitions holding a file system the scanner can read, used when no --partition was
    // given.
    const auto fat = XDR::XScannablePartitions(probe.Table);
    const std::string scheme = probe.Table.Scheme == TXPartitionScheme::GPT ? "GPT" : "MBR";
    // Without a table, the whole source is read as one volume and nothing is chosen. Naming a
    // partition is then an error the command line must correct, hence exit code 2.
    if (probe.Table.Scheme == TXPartitionScheme::None) {
      if (partition != 0) {
        message = path + " has no partition table; leave out --partition";
        return 2;
      }
    } else if (partition != 0) {
      for (const TXPartition& p : probe.Table.Partitions)
        if (p.Index == partition) chosen = &p;
      if (!chosen || !XDR::XIsScannable(chosen->FileSystem)) {
        message = path + (chosen ? ": partition " + std::to_string(partition) + " holds no FAT16, FAT32 or exFAT file system"
                                 : " has no partition " + std::to_string(partition)) +
                  "; its partitions (" + scheme + "):\n" + DescribePartitions(probe.Table);
        // A missing partition is a command-line error (2). An existing one without a readable file
        // system is a source error (3).
        return chosen ? 3 : 2;
      }
    } else if (fat.size() == 1) {
      // A single FAT or exFAT partition is chosen without asking.
      chosen = fat.front();
    } else if (fat.empty()) {
      probe.NoFileSystem = true;
      message = path + " holds a partition table (" + scheme + ") but no FAT16, FAT32 or exFAT partition:\n" +
                DescribePartitions(probe.Table);
      return 3;
    } else {
      message = path + " holds " + std::to_string(fat.size()) + " FAT or exFAT partitions; choose one with --partition N:\n" +
                DescribePartitions(probe.Table);
      return 2;
    }
    // The probe's size becomes the partition's size, replacing any --size. Later reads at offset 0
    // land at the partition's start, for example 1 MiB into the card.
    if (chosen) {
      probe.Partition = chosen->Index;
      probe.WindowStart = chosen->Start;
      probe.WindowSize = chosen->Size;
      probe.Size = chosen->Size;
      // From here on the partition is the whole source, as the scan will see it.
      io->WindowStart = chosen->Start;
      io->WindowSize = chosen->Size;
      // A failed reopen is thrown so that the catch below reports it from the error record.
      if (!io->Open(path, ioRead)) throw std::runtime_error("partition");
    }
    io->GetStream()->Seek(0, XPlatform::TSeekOrigin::soBeginning);
    got = io->GetStream()->Read(sector, sizeof sector);
  } catch (const std::exception&) {
    TXErrorData* err = XErrorData();
    // Without a recorded code, the failure is reported as a read error.
    message = DescribeCardError(path, err && err->Code ? err->Code : errReadFailed, err ? err->Value : 0);
    XClearError();
    return 3;
  }
  XClearError();
  TXBootSector bs;
  if (got == 512) std::memcpy(bs.Bytes.data(), sector, 512);
  // The size the boot sector declares, kept for the warning at the end.
  int64_t declared = int64_t(bs.TotalSectors()) * bs.BytesPerSector();
  // A short read leaves the detection empty, which leads to the exFAT attempt in the default case.
  const TXDetectedFileSystem detected = got == 512 ? XDetectFileSystem(sector) : TXDetectedFileSystem{};
  switch (detected.Named) {
    case TXFileSystemId::FAT12:
      message = path + " holds a FAT12 file system, which is not supported (only FAT16, FAT32 and exFAT cards)";
      return 3;
    case TXFileSystemId::FAT16:
    case TXFileSystemId::FAT32: probe.FileSystem = XFileSystemName(detected.Named); break;
    default: {
      // exFAT: the main boot region, or its backup when the main one is damaged.
      TXExFatBootSector exfat;
      bool backup = false;
      bool isExFat = false;
      try {
        // A boot region that cannot be read counts as "not exFAT" rather than ending the probe.
        isExFat = TXExFat::FindBootRegion(*io->GetStream(), exfat, backup);
      } catch (const std::exception&) {
        XClearError();  // unreadable boot regions: not a card we can read, said below
      }
      if (isExFat) {
        probe.FileSystem = "exFAT";
        // The volume length is capped at INT64_MAX >> 12, so the product stays within int64_t for
        // sectors of up to 4096 bytes.
        declared = int64_t(std::min<uint64_t>(exfat.VolumeLength(), uint64_t(INT64_MAX) >> 12)) * exfat.SectorBytes();
        if (backup) probe.Warnings.push_back(path + ": the main boot region is damaged; its backup is used");
        break;
      }
      const std::string fsName = detected.LayoutName();
      probe.NoFileSystem = true;
      // A FAT layout with the wrong type text gets its own message, separate from a foreign file
      // system.
      if (fsName == "FAT12" || fsName == "FAT16" || fsName == "FAT32") {
        // The layout is a FAT volume's but the type text at 54 or 82 does not say so.
        message = path + ": its boot sector's file-system type text does not match its layout (" + fsName +
                  "); the boot sector is damaged or non-standard, and the card is not read";
      } else {
        message = path + (fsName.empty() ? std::string(" holds no FAT16, FAT32 or exFAT file system")
                                         : " holds an " + fsName + " file system, not FAT16, FAT32 or exFAT");
      }
      return 3;
    }
  }
  // An exFAT boot region was checked whole above (and may be the backup's).
  if (probe.FileSystem != "exFAT" && detected.IsDamagedFAT()) {
    probe.NoFileSystem = true;
    message = path + ": the card's file system is damaged (its boot sector names " + probe.FileSystem +
              " but gives no usable layout); save an image of it and try a tool that searches the raw bytes";
    return 3;
  }
  probe.Label = detected.Geometry.VolumeName;
  // Only an image can be shorter than its file system, for example a 1 GiB image whose boot sector
  // declares 2 GiB. A device gets no warning.
  if (!probe.IsDevice && declared > probe.Size)
    probe.Warnings.push_back(path + " is shorter than its file system says (" + FormatSize(probe.Size) + " of " +
                             FormatSize(declared) + "): files past its end cannot be found");
  return 0;
}

}  // namespace XRecover
