/*
 * Tells which file system a volume's first sector holds and decodes its parameter block.
 * XDetectFileSystem takes the name from the type texts: the exFAT or NTFS text at offset 3, else
 * the FAT type TXBootSector::Kind reports. It then asks XReadBootSectorInfo, separately, whether
 * the geometry holds together, and keeps that as Sound and Geometry. LayoutName, IsSoundFAT and
 * IsDamagedFAT combine the two results, so a sector named FAT16 can still fail the geometry check.
 */
#include "io/file_system_detection.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <QString>

#include "io/fat_volume.h"
#include "io/little_endian.h"

namespace XCore {

const char* XFileSystemName(TXFileSystemId id) {
  switch (id) {
    case TXFileSystemId::FAT12: return "FAT12";
    case TXFileSystemId::FAT16: return "FAT16";
    case TXFileSystemId::FAT32: return "FAT32";
    case TXFileSystemId::ExFAT: return "exFAT";
    case TXFileSystemId::NTFS: return "NTFS";
    case TXFileSystemId::None: break;
  }
  return "";
}

namespace {

// v & (v - 1) clears the lowest set bit, so it is zero only when one bit is set; 0 is excluded on
// its own because 0 & (0 - 1) is also 0.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A volume label of the boot sector: trailing blanks and NULs cut, "NO NAME" is no label, bytes
// above 127 taken as Latin-1.
std::string Label(const uint8_t* p, size_t n) {
  std::string raw(reinterpret_cast<const char*>(p), n);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.pop_back();
  if (raw == "NO NAME") return {};
  // fromLatin1 maps each byte to the code point of the same value, and toStdString returns UTF-8.
  return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
}

}  // namespace

bool XReadBootSectorInfo(const uint8_t* s, TXDiskInfoRecord& info) {
  if (std::memcmp(s + 3, "NTFS    ", 8) == 0) {
    const uint32_t bps = LE16(s + 11), spc = s[13];
    if (!PowerOfTwo(bps) || !PowerOfTwo(spc)) return false;
    info.FileSystemName = "NTFS";
    info.BytesPerSector = bps;
    info.SectorsPerCluster = spc;
    info.ClusterSize = bps * spc;
    // The sector count at 0x28 becomes clusters, capped at INT64_MAX / ClusterSize so that
    // TotalBytes on the next line cannot overflow.
    info.TotalClusters = static_cast<int64_t>(std::min<uint64_t>(LE64(s + 0x28) / spc, INT64_MAX / info.ClusterSize));
    info.TotalBytes = info.TotalClusters * info.ClusterSize;
    info.VolumeSerial = LE32(s + 0x48);
    info.MaxComponentLength = 255;
    return true;
  }
  if (std::memcmp(s + 3, "EXFAT   ", 8) == 0) {
    const uint32_t bpsShift = s[0x6C], spcShift = s[0x6D];
    // Sectors of 512 to 4096 bytes (shift 9 to 12) and clusters of at most 2^25 bytes; shifts 9
    // and 3, for example, give 512-byte sectors and 4 KiB clusters.
    if (bpsShift < 9 || bpsShift > 12 || bpsShift + spcShift > 25) return false;
    info.FileSystemName = "exFAT";
    info.BytesPerSector = 1u << bpsShift;
    info.SectorsPerCluster = 1u << spcShift;
    info.ClusterSize = info.BytesPerSector * info.SectorsPerCluster;
    info.TotalClusters = LE32(s + 0x5C);
    info.TotalBytes = info.TotalClusters * info.ClusterSize;
    info.VolumeSerial = LE32(s + 0x64);
    info.MaxComponentLength = 255;
    return true;
  }
  // FAT12/16/32: the geometry of the BIOS parameter block, the type by the cluster count.
  const uint32_t bps = LE16(s + 11), spc = s[13], reserved = LE16(s + 14), fats = s[16], rootEntries = LE16(s + 17);
  if ((bps != 512 && bps != 1024 && bps != 2048 && bps != 4096) || !PowerOfTwo(spc) || spc > 128 || reserved == 0 ||
      fats == 0 || fats > 4)
    return false;
  // A 16-bit field of zero defers to the 32-bit one, for volumes too large for 16 bits.
  const uint64_t total = LE16(s + 19) ? LE16(s + 19) : LE32(s + 32);
  const uint64_t fatSize = LE16(s + 22) ? LE16(s + 22) : LE32(s + 36);
  // Sectors ahead of the data area: the reserved ones, every FAT copy and the root directory
  // rounded up to whole sectors; 512 entries × 32 bytes / 512 gives 32, and a rootEntries of 0
  // adds nothing.
  const uint64_t meta = reserved + fats * fatSize + (rootEntries * 32ull + bps - 1) / bps;
  if (fatSize == 0 || total <= meta) return false;
  const uint64_t clusters = (total - meta) / spc;
  if (clusters == 0) return false;
  // By cluster count, 65525 or more is FAT32; below that, entries are 16 bits from 4085 on, else
  // 12.
  const bool fat32 = clusters >= 65525;
  // The FAT must hold an entry for every cluster (12, 16 or 32 bits each by the cluster count).
  const uint64_t entryBits = fat32 ? 32 : clusters >= 4085 ? 16 : 12;
  // The +2 covers the two FAT entries ahead of cluster 2; 5000 clusters need 5002 × 16 = 80032
  // bits, so a 20-sector FAT (81920 bits) passes and a 19-sector one (77824) fails.
  if (fatSize * bps * 8 < (clusters + 2) * entryBits) return false;
  // FAT12 and FAT16 both get "FAT"; LayoutName tells them apart by the type text.
  info.FileSystemName = fat32 ? "FAT32" : "FAT";
  info.BytesPerSector = bps;
  info.SectorsPerCluster = spc;
  info.ClusterSize = bps * spc;
  info.TotalClusters = static_cast<int64_t>(clusters);
  info.TotalBytes = info.TotalClusters * info.ClusterSize;
  info.MaxComponentLength = 255;
  const uint8_t* ext = s + (fat32 ? 0x42 : 0x26);  // extended boot signature
  // Signature 0x28 carries only the serial, 0x29 adds the 11-byte label after it; any other value
  // leaves both fields as they were.
  if (ext[0] == 0x29 || ext[0] == 0x28) info.VolumeSerial = LE32(ext + 1);
  if (ext[0] == 0x29) info.VolumeName = Label(ext + 5, 11);
  return true;
}

TXDetectedFileSystem XDetectFileSystem(const uint8_t* s) {
  TXDetectedFileSystem d;
  if (std::memcmp(s + 3, "EXFAT   ", 8) == 0) {
    d.Named = TXFileSystemId::ExFAT;
  } else if (std::memcmp(s + 3, "NTFS    ", 8) == 0) {
    d.Named = TXFileSystemId::NTFS;
  } else {
    TXBootSector bs;
    // Exactly 512 bytes are copied, so s must hold at least that many.
    std::memcpy(bs.Bytes.data(), s, 512);
    switch (bs.Kind()) {
      case fsFAT12: d.Named = TXFileSystemId::FAT12; break;
      case fsFAT16: d.Named = TXFileSystemId::FAT16; break;
      case fsFAT32: d.Named = TXFileSystemId::FAT32; break;
      default: break;
    }
  }
  // Geometry is judged apart from the name, so Named and Sound can disagree; IsDamagedFAT depends
  // on that.
  d.Sound = XReadBootSectorInfo(s, d.Geometry);
  return d;
}

std::string TXDetectedFileSystem::LayoutName() const {
  if (!Sound) return {};
  // The cluster count cannot tell FAT12 from FAT16 reliably; FAT12 is not read, so only its own
  // type text makes it one.
  if (Geometry.FileSystemName == "FAT") return Named == TXFileSystemId::FAT12 ? "FAT12" : "FAT16";
  return Geometry.FileSystemName;
}

bool TXDetectedFileSystem::IsSoundFAT() const {
  // Named FAT12 is left out; the "FAT" prefix accepts both "FAT" and "FAT32" layouts, so a FAT16
  // name with a FAT32 geometry still counts.
  return (Named == TXFileSystemId::FAT16 || Named == TXFileSystemId::FAT32) && Sound &&
         Geometry.FileSystemName.rfind("FAT", 0) == 0;
}

bool TXDetectedFileSystem::IsDamagedFAT() const {
  return (Named == TXFileSystemId::FAT16 || Named == TXFileSystemId::FAT32) && !IsSoundFAT();
}

}  // namespace XCore
