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
};

enum class TXPartitionScheme { None, MBR, GPT };

struct TXPartitionTable {
  TXPartitionScheme Scheme = TXPartitionScheme::None;
  std::vector<TXPartition> Partitions;
  int SectorBytes = 512;  // the unit of the table's sector numbers
};

// Reads the table of the source behind stream (size: its readable size). Entries that point
// outside the source, overlap one listed before or loop are left out; a damaged table gives what
// could be read. sectorBytes: the source's logical sector size (a device's, 512 or 4096); 0 when
// unknown (an image): a GPT header is looked for at 512 and at 4096, and an MBR's sector numbers
// are taken in the unit (512, else 4096) at which a partition starts with a volume's boot sector.
TXPartitionTable XReadPartitionTable(XPlatform::TStream& stream, int64_t size, int sectorBytes = 0);

}  // namespace XCore
