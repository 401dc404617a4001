// The exFAT reader: the boot region (main, or the backup when the main one fails its checksum),
// the geometry, the active FAT, the allocation bitmap, the up-case table and the volume label.
// Directory entries and entry sets are in exfat_entries; walking directories and rebuilding files
// lives in the recovery.
//
// In exFAT the allocation bitmap, not the FAT, says which clusters are in use: a file written in
// one piece ("no FAT chain") has no FAT entries at all, and deleting a file clears its bits but
// may leave its FAT entries as they were. Every table here is bounded by the readable size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/fat_volume.h"
#include "platform/stream.h"

namespace XCore {

// The main boot sector. Offsets:
//     0  3  jump code                       92  4  cluster count
//     3  8  "EXFAT   "                      96  4  first cluster of the root directory
//    11 53  zeros                          100  4  volume serial number
//    64  8  partition offset (sectors)     104  2  revision
//    72  8  volume length (sectors)        106  2  volume flags (bit 0: second FAT active)
//    80  4  FAT offset (sectors)           108  1  bytes per sector, as a power of two
//    84  4  FAT length (sectors)           109  1  sectors per cluster, as a power of two
//    88  4  cluster heap offset (sectors)  110  1  number of FATs
//                                          112  1  percent in use;  510 2  0xAA55
struct TXExFatBootSector {
  std::array<uint8_t, 512> Bytes{};

  uint64_t VolumeLength() const { return LE64(&Bytes[72]); }
  uint32_t FatOffsetSectors() const { return LE32(&Bytes[80]); }
  uint32_t FatLengthSectors() const { return LE32(&Bytes[84]); }
  uint32_t ClusterHeapSectors() const { return LE32(&Bytes[88]); }
  uint32_t ClusterCount() const { return LE32(&Bytes[92]); }
  uint32_t RootCluster() const { return LE32(&Bytes[96]); }
  uint32_t Serial() const { return LE32(&Bytes[100]); }
  uint16_t VolumeFlags() const { return LE16(&Bytes[106]); }
  uint8_t BytesPerSectorShift() const { return Bytes[108]; }
  uint8_t SectorsPerClusterShift() const { return Bytes[109]; }
  uint8_t NumberOfFats() const { return Bytes[110]; }

  // The signature texts and a geometry that holds together: sector size 512 to 4096, clusters of
  // at most 32 MiB, one or two FATs big enough for every cluster and lying before the cluster
  // heap, the root directory's cluster inside the heap.
  bool IsValid() const;

  int64_t SectorBytes() const { return int64_t(1) << BytesPerSectorShift(); }
  int64_t ClusterBytes() const { return SectorBytes() << SectorsPerClusterShift(); }
  // The FAT in use: the second one when two exist and the volume flags say so.
  int64_t ActiveFatOffset() const;
  int64_t HeapOffset() const { return int64_t(ClusterHeapSectors()) * SectorBytes(); }
  int64_t ClusterOffset(uint32_t c) const { return HeapOffset() + (int64_t(c) - 2) * ClusterBytes(); }
};

// The boot checksum over the first 11 sectors of a boot region (sectorBytes each), skipping the
// volume flags and percent-in-use fields, which change without the checksum being rewritten.
uint32_t XExFatBootChecksum(const uint8_t* region, size_t sectorBytes);

// The boot region at region (12 sectors): a valid boot sector whose checksum sector (the 12th,
// the checksum repeated) matches.
bool XIsExFatBootRegion(const uint8_t* region, size_t bytes);

// How loading went.
enum class TXExFatLoad {
  Ok,
  NotExFat,         // neither boot region is an exFAT one
  NoBitmap,         // the root directory holds no usable allocation bitmap
};

// An exFAT volume.
class TXExFat {
public:
  TXExFatBootSector BootSector;
  bool BackupBootUsed = false;  // the main boot region was damaged
  // FAT entries of clusters 0 .. Count()-1 (raw values).
  std::vector<uint32_t> Fat;
  // One bit per cluster from cluster 2 on; clusters beyond it count as in use.
  std::vector<uint8_t> Bitmap;
  // Up-case mapping of all 65,536 UTF-16 units; empty when the volume has no usable table.
  std::vector<char16_t> UpCaseTable;
  std::u16string VolumeLabel;

  // Reads the boot region, the active FAT, the root directory's first clusters for the bitmap,
  // up-case table and label, and the bitmap itself. diskSize: the readable size (0: the stream's).
  TXExFatLoad Load(XPlatform::TStream& stream, int64_t diskSize = 0);
  void Clear();

  // Cluster numbers 0 .. Count()-1: the declared count plus the two reserved numbers, capped to
  // the clusters that start inside the readable area.
  uint32_t Count() const { return uint32_t(Fat.size()); }
  bool IsCluster(uint32_t c) const { return c >= 2 && c < Count(); }
  bool IsFree(uint32_t c) const {
    if (!IsCluster(c)) return false;
    const uint32_t bit = c - 2;
    return bit / 8 < Bitmap.size() && !(Bitmap[bit / 8] & (1u << (bit % 8)));
  }
  // The next cluster of a FAT chain; 0 at its end, for a bad cluster or a value outside the volume.
  uint32_t NextCluster(uint32_t c) const {
    if (!IsCluster(c)) return 0;
    const uint32_t v = Fat[c];
    return IsCluster(v) ? v : 0;
  }

  int64_t ClusterBytes() const { return BootSector.ClusterBytes(); }
  int64_t ClusterOffset(uint32_t c) const { return BootSector.ClusterOffset(c); }

  // The up-cased name and its hash as stored in the stream extension.
  char16_t UpCase(char16_t c) const { return UpCaseTable.empty() ? c : UpCaseTable[c]; }
  uint16_t NameHash(const std::u16string& name) const;

  // The clusters of a chain (or, with noFatChain, of a run) from first, as many as bytes bytes
  // need. Stops at the end of the chain, at a cluster outside the volume or when the chain loops.
  // Answers the bytes the clusters cover (the last one counted in part).
  uint64_t Clusters(uint32_t first, uint64_t bytes, bool noFatChain, std::vector<uint32_t>& clusters) const;

  // Decodes a compressed up-case table (a 0xFFFF unit followed by a count skips that many
  // identity mappings); false when it maps more than 65,536 units.
  static bool DecodeUpCase(const uint8_t* p, size_t bytes, std::vector<char16_t>& table);
  // The rotating 32-bit checksum of the up-case table.
  static uint32_t TableChecksum(const uint8_t* p, size_t bytes);

  // The boot sector of the main boot region, or of the backup one when the main region fails its
  // checks; false when neither is an exFAT boot region.
  static bool FindBootRegion(XPlatform::TStream& stream, TXExFatBootSector& boot, bool& backupUsed);
};

}  // namespace XCore
