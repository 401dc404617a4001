// Which file system a volume holds, from its first sector. This is the one place that reads a
// boot sector's type texts and parameter block to say so: card sources, block devices, partition
// tables, the command line and the recovery's scanners all ask here.
#pragma once

#include <cstdint>
#include <string>

#include "io/stream_source.h"

namespace XCore {

enum class TXFileSystemId : uint8_t { None, FAT12, FAT16, FAT32, ExFAT, NTFS };

// "FAT12", "FAT16", "FAT32", "exFAT", "NTFS"; "" for None.
const char* XFileSystemName(TXFileSystemId id);

struct TXDetectedFileSystem {
  // What the boot sector names: a FAT type text (offset 54, or 82 for FAT32), else the exFAT or
  // NTFS name at offset 3.
  TXFileSystemId Named = TXFileSystemId::None;
  // Its parameter block holds together (XReadBootSectorInfo); Geometry then holds what it says.
  bool Sound = false;
  TXDiskInfoRecord Geometry;

  // What the sector holds by its layout, as device lists show it: "" when the layout does not hold
  // together; a FAT12/16 layout is "FAT12" only when its type text says so, else "FAT16".
  std::string LayoutName() const;
  // A FAT volume this program reads: named FAT16 or FAT32, with a FAT layout.
  bool IsSoundFAT() const;
  // Named FAT16 or FAT32, but its layout is nonsense (a damaged card).
  bool IsDamagedFAT() const;
};

// Detects the file system of a volume from its first 512 bytes.
TXDetectedFileSystem XDetectFileSystem(const uint8_t* sector512);

// Decodes a boot sector's parameter block (512 bytes) into info: geometry, serial, label,
// file-system name ("FAT" for FAT12/16 and "FAT32" by the cluster count, "exFAT", "NTFS"). False
// (info unchanged) when the sector is no FAT, exFAT or NTFS boot sector whose layout holds together.
bool XReadBootSectorInfo(const uint8_t* sector, TXDiskInfoRecord& info);

}  // namespace XCore
