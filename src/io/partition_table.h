// Partition tables at the start of a whole card or a whole-card image: an MBR (primary partitions
// and the logical ones of an extended partition) or a GPT. A source that starts with a FAT boot
// sector has no table: it is one volume.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace XCore {

struct TXPartition {
  int Index = 0;            // 1-based, in table order (logical MBR partitions from 5 on)
  int64_t Start = 0;        // bytes from the start of the source
  int64_t Size = 0;         // bytes
  uint8_t MbrType = 0;      // the MBR type byte; 0 in a GPT
  std::string TypeName;     // "FAT32 (LBA)", "Microsoft basic data", ...
  std::string FileSystem;   // from the partition's boot sector: "FAT12", "FAT16", "FAT32", "exFAT", "NTFS" or ""
  bool IsScannable() const;
};

// A file system the scan reads: "FAT16", "FAT32" or "exFAT".
bool XIsScannableFileSystem(const std::string& name);

enum class TXPartitionScheme { None, MBR, GPT };

struct TXPartitionTable {
  TXPartitionScheme Scheme = TXPartitionScheme::None;
  std::vector<TXPartition> Partitions;
  // The partitions that hold a FAT16, FAT32 or exFAT volume.
  std::vector<const TXPartition*> ScannablePartitions() const;
};

// Reads the table of the source behind stream (size: its readable size). Entries that point
// outside the source, overlap one listed before or loop are left out; a damaged table gives what
// could be read. Sectors are taken as 512 bytes.
TXPartitionTable XReadPartitionTable(XPlatform::TStream& stream, int64_t size);

// The file system a volume's first sector shows ("FAT16", "exFAT", ...), "" when none.
std::string XFileSystemOfBootSector(const uint8_t* sector512);

}  // namespace XCore
