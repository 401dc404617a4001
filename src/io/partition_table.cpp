#include "io/partition_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "io/card_streams.h"
#include "io/fat_volume.h"

namespace XCore {

namespace {

constexpr int64_t kSector = 512;
constexpr int kMaxLogical = 128;  // logical partitions followed in an extended chain
constexpr uint32_t kMaxGptEntries = 1024;

uint64_t LE64(const uint8_t* p) { return uint64_t(LE32(p)) | (uint64_t(LE32(p + 4)) << 32); }

bool ReadSector(XPlatform::TStream& stream, int64_t offset, uint8_t* out) {
  std::memset(out, 0, kSector);
  return offset >= 0 && ReadAt(stream, out, int32_t(kSector), offset);
}

bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

std::string MbrTypeName(uint8_t type) {
  switch (type) {
    case 0x01: return "FAT12";
    case 0x04: return "FAT16 (under 32 MiB)";
    case 0x06: return "FAT16";
    case 0x07: return "NTFS or exFAT";
    case 0x0B: return "FAT32";
    case 0x0C: return "FAT32 (LBA)";
    case 0x0E: return "FAT16 (LBA)";
    case 0x83: return "Linux";
    default: {
      static const char* hex = "0123456789abcdef";
      return std::string("type 0x") + hex[type >> 4] + hex[type & 15];
    }
  }
}

// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 as stored (the first three groups little-endian).
constexpr std::array<uint8_t, 16> kBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

void Add(XPlatform::TStream& stream, int64_t size, TXPartitionTable& table, TXPartition p) {
  if (p.Start <= 0 || p.Size <= 0 || p.Start >= size) return;
  p.Size = std::min(p.Size, size - p.Start);
  for (const TXPartition& q : table.Partitions)
    if (p.Start < q.Start + q.Size && q.Start < p.Start + p.Size) return;  // overlaps one already listed
  uint8_t boot[kSector];
  if (ReadSector(stream, p.Start, boot)) p.FileSystem = XFileSystemOfBootSector(boot);
  table.Partitions.push_back(std::move(p));
}

void ReadGpt(XPlatform::TStream& stream, int64_t size, TXPartitionTable& table) {
  uint8_t h[kSector];
  if (!ReadSector(stream, kSector, h) || std::memcmp(h, "EFI PART", 8) != 0) return;
  table.Scheme = TXPartitionScheme::GPT;
  const uint64_t entriesLba = LE64(h + 72);
  const uint32_t count = std::min(LE32(h + 80), kMaxGptEntries);
  const uint32_t entrySize = LE32(h + 84);
  if (entrySize < 128 || entrySize > 4096 || entrySize % 8 != 0 || entriesLba > uint64_t(size / kSector)) return;
  std::vector<uint8_t> e(entrySize);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t at = int64_t(entriesLba) * kSector + int64_t(i) * entrySize;
    if (at + int64_t(entrySize) > size) break;
    for (uint32_t done = 0; done < entrySize; done += kSector)
      if (!ReadAt(stream, e.data() + done, int32_t(std::min<int64_t>(kSector, entrySize - done)), at + done)) return;
    if (std::all_of(e.begin(), e.begin() + 16, [](uint8_t b) { return b == 0; })) continue;  // unused entry
    const uint64_t first = LE64(&e[32]), last = LE64(&e[40]);
    if (last < first || first > uint64_t(size / kSector)) continue;
    TXPartition p;
    p.Index = int(i) + 1;
    p.Start = int64_t(first) * kSector;
    p.Size = int64_t(last - first + 1) * kSector;
    p.TypeName = std::equal(kBasicData.begin(), kBasicData.end(), e.begin()) ? "Microsoft basic data" : "other";
    Add(stream, size, table, std::move(p));
  }
}

}  // namespace

bool XIsScannableFileSystem(const std::string& name) { return name == "FAT16" || name == "FAT32" || name == "exFAT"; }

bool TXPartition::IsScannable() const { return XIsScannableFileSystem(FileSystem); }

std::vector<const TXPartition*> TXPartitionTable::ScannablePartitions() const {
  std::vector<const TXPartition*> r;
  for (const TXPartition& p : Partitions)
    if (p.IsScannable()) r.push_back(&p);
  return r;
}

std::string XFileSystemOfBootSector(const uint8_t* s) {
  if (std::memcmp(s + 3, "EXFAT   ", 8) == 0) return "exFAT";
  if (std::memcmp(s + 3, "NTFS    ", 8) == 0) return "NTFS";
  TXBootSector bs;
  std::memcpy(bs.Bytes.data(), s, 512);
  switch (bs.Kind()) {
    case fsFAT12: return "FAT12";
    case fsFAT16: return "FAT16";
    case fsFAT32: return "FAT32";
    default: return "";
  }
}

TXPartitionTable XReadPartitionTable(XPlatform::TStream& stream, int64_t size) {
  TXPartitionTable table;
  uint8_t mbr[kSector];
  if (size < 2 * kSector || !ReadSector(stream, 0, mbr)) return table;
  // A volume's boot sector carries the same signature; its type text tells it apart.
  if (mbr[510] != 0x55 || mbr[511] != 0xAA || !XFileSystemOfBootSector(mbr).empty()) return table;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = mbr + 446 + 16 * i;
    if (e[0] != 0x00 && e[0] != 0x80) return table;  // a status byte no table has: not an MBR
    const int64_t start = int64_t(LE32(e + 8)) * kSector;
    any = any || (e[4] != 0 && start > 0 && start < size);
  }
  if (!any) return table;
  table.Scheme = TXPartitionScheme::MBR;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = mbr + 446 + 16 * i;
    const uint8_t type = e[4];
    if (type == 0xEE) {
      ReadGpt(stream, size, table);
      return table;
    }
    const int64_t start = int64_t(LE32(e + 8)) * kSector, length = int64_t(LE32(e + 12)) * kSector;
    if (type == 0 || length == 0) continue;
    if (!IsExtended(type)) {
      Add(stream, size, table, {i + 1, start, length, type, MbrTypeName(type), {}});
      continue;
    }
    // The extended partition: a chain of boot records, each with one logical partition (relative
    // to itself) and the link to the next (relative to the extended partition's start).
    std::set<int64_t> seen;
    int64_t ebr = start;
    int index = 5;
    while (ebr > 0 && ebr < size && index < 5 + kMaxLogical && seen.insert(ebr).second) {
      uint8_t s[kSector];
      if (!ReadSector(stream, ebr, s) || s[510] != 0x55 || s[511] != 0xAA) break;
      const uint8_t* logical = s + 446;
      const uint8_t* link = s + 462;
      if (logical[4] != 0 && LE32(logical + 12) != 0)
        Add(stream, size, table,
            {index++, ebr + int64_t(LE32(logical + 8)) * kSector, int64_t(LE32(logical + 12)) * kSector, logical[4],
             MbrTypeName(logical[4]), {}});
      if (!IsExtended(link[4]) || LE32(link + 8) == 0) break;
      ebr = start + int64_t(LE32(link + 8)) * kSector;
    }
  }
  return table;
}

}  // namespace XCore
