#include "io/partition_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "io/card_streams.h"
#include "io/file_system_detection.h"
#include "io/little_endian.h"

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
  if (ReadSector(stream, p.Start, boot)) p.FileSystem = XFileSystemName(XDetectFileSystem(boot).Named);
  table.Partitions.push_back(std::move(p));
}

// The GPT whose header lies at sector 1 of unit bytes; false when there is none there.
bool ReadGpt(XPlatform::TStream& stream, int64_t size, int64_t unit, TXPartitionTable& table) {
  uint8_t h[kSector];
  if (!ReadSector(stream, unit, h) || std::memcmp(h, "EFI PART", 8) != 0) return false;
  table.Scheme = TXPartitionScheme::GPT;
  table.SectorBytes = int(unit);
  const uint64_t entriesLba = LE64(h + 72);
  const uint32_t count = std::min(LE32(h + 80), kMaxGptEntries);
  const uint32_t entrySize = LE32(h + 84);
  if (entrySize < 128 || entrySize > 4096 || entrySize % 8 != 0 || entriesLba > uint64_t(size / unit)) return true;
  std::vector<uint8_t> e(entrySize);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t at = int64_t(entriesLba) * unit + int64_t(i) * entrySize;
    if (at + int64_t(entrySize) > size) break;
    for (uint32_t done = 0; done < entrySize; done += kSector)
      if (!ReadAt(stream, e.data() + done, int32_t(std::min<int64_t>(kSector, entrySize - done)), at + done)) return true;
    if (std::all_of(e.begin(), e.begin() + 16, [](uint8_t b) { return b == 0; })) continue;  // unused entry
    const uint64_t first = LE64(&e[32]), last = LE64(&e[40]);
    if (last < first || first > uint64_t(size / unit)) continue;
    TXPartition p;
    p.Index = int(i) + 1;
    p.Start = int64_t(first) * unit;
    const uint64_t sectors = last - first + 1;  // a huge count is cut at the end of the source
    p.Size = sectors > uint64_t(size / unit) ? size : int64_t(sectors) * unit;
    p.TypeName = std::equal(kBasicData.begin(), kBasicData.end(), e.begin()) ? "Microsoft basic data" : "other";
    Add(stream, size, table, std::move(p));
  }
  return true;
}

// The MBR (its first sector already read) with sector numbers in unit bytes.
TXPartitionTable ReadMbr(XPlatform::TStream& stream, int64_t size, int64_t unit, const uint8_t* mbr) {
  TXPartitionTable table;
  table.Scheme = TXPartitionScheme::MBR;
  table.SectorBytes = int(unit);
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = mbr + 446 + 16 * i;
    const uint8_t type = e[4];
    const int64_t start = int64_t(LE32(e + 8)) * unit, length = int64_t(LE32(e + 12)) * unit;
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
            {index++, ebr + int64_t(LE32(logical + 8)) * unit, int64_t(LE32(logical + 12)) * unit, logical[4],
             MbrTypeName(logical[4]), {}});
      if (!IsExtended(link[4]) || LE32(link + 8) == 0) break;
      ebr = start + int64_t(LE32(link + 8)) * unit;
    }
  }
  return table;
}

bool AnyVolume(const TXPartitionTable& table) {
  return std::any_of(table.Partitions.begin(), table.Partitions.end(), [](const TXPartition& p) { return !p.FileSystem.empty(); });
}

}  // namespace

TXPartitionTable XReadPartitionTable(XPlatform::TStream& stream, int64_t size, int sectorBytes) {
  TXPartitionTable table;
  uint8_t mbr[kSector];
  if (size < 2 * kSector || !ReadSector(stream, 0, mbr)) return table;
  // A volume's boot sector carries the same signature; its type text tells it apart.
  if (mbr[510] != 0x55 || mbr[511] != 0xAA || XDetectFileSystem(mbr).Named != TXFileSystemId::None) return table;
  // Cards with 4 KiB logical sectors count their tables in those.
  std::vector<int64_t> units = {512, 4096};
  if (sectorBytes == 512 || sectorBytes == 4096) units = {sectorBytes};
  bool any = false, gpt = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = mbr + 446 + 16 * i;
    if (e[0] != 0x00 && e[0] != 0x80) return table;  // a status byte no table has: not an MBR
    any = any || (e[4] != 0 && LE32(e + 8) > 0 && int64_t(LE32(e + 8)) * units.front() < size);
    gpt = gpt || e[4] == 0xEE;
  }
  if (!any) return table;
  if (gpt) {
    for (int64_t unit : units)
      if (ReadGpt(stream, size, unit, table)) return table;
    table.Scheme = TXPartitionScheme::MBR;  // a protective MBR whose GPT header is gone: nothing to read
    return table;
  }
  // In the unit at which some partition starts with a volume; 512 when none does in either.
  table = ReadMbr(stream, size, units.front(), mbr);
  for (size_t u = 1; u < units.size() && !AnyVolume(table); ++u) {
    TXPartitionTable other = ReadMbr(stream, size, units[u], mbr);
    if (AnyVolume(other)) table = std::move(other);
  }
  return table;
}

}  // namespace XCore
