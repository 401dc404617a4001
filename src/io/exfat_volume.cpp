#include "io/exfat_volume.h"

#include <algorithm>
#include <cstring>

#include "io/card_streams.h"
#include "io/exfat_entries.h"

namespace XCore {

namespace {

constexpr size_t kBootRegionSectors = 12;
// The root's first megabyte holds its bitmap, up-case and label entries on any sane card.
constexpr uint64_t kRootProbeBytes = 1 << 20;
// A compressed up-case table is a few kilobytes; a full one 128 KiB.
constexpr uint64_t kMaxUpCaseBytes = 2 * 65536 + 1024;

// Reads what the stream has of count bytes at offset; the rest stays zero. False when nothing
// could be read.
bool ReadSome(XPlatform::TStream& stream, uint8_t* buffer, size_t count, int64_t offset) {
  if (offset < 0 || offset >= stream.GetSize()) return false;
  stream.Seek(offset, XPlatform::TSeekOrigin::soBeginning);
  size_t got = 0;
  while (got < count) {
    int32_t r = stream.Read(buffer + got, int32_t(std::min<size_t>(count - got, 1u << 30)));
    if (r <= 0) break;
    got += size_t(r);
  }
  return got > 0;
}

// The bytes of a chain (or run) of clusters, up to bytes.
std::vector<uint8_t> ReadClusters(const TXExFat& fs, XPlatform::TStream& stream, uint32_t first, uint64_t bytes,
                                  bool noFatChain) {
  std::vector<uint32_t> clusters;
  const uint64_t covered = fs.Clusters(first, bytes, noFatChain, clusters);
  std::vector<uint8_t> out(size_t(covered), 0);
  const size_t cb = size_t(fs.ClusterBytes());
  for (size_t i = 0; i < clusters.size(); ++i)
    ReadSome(stream, out.data() + i * cb, std::min(cb, out.size() - i * cb), fs.ClusterOffset(clusters[i]));
  return out;
}

}  // namespace

// --- boot region --------------------------------------------------------------------------------

bool TXExFatBootSector::IsValid() const {
  if (std::memcmp(&Bytes[3], "EXFAT   ", 8) != 0) return false;
  if (LE16(&Bytes[510]) != 0xAA55) return false;
  for (size_t i = 11; i < 64; ++i)
    if (Bytes[i] != 0) return false;  // where FAT keeps its parameter block: zero, so FAT code sees no volume
  const unsigned bps = BytesPerSectorShift(), spc = SectorsPerClusterShift();
  if (bps < 9 || bps > 12 || bps + spc > 25) return false;
  if (NumberOfFats() != 1 && NumberOfFats() != 2) return false;
  const uint64_t fatEnd = uint64_t(FatOffsetSectors()) + uint64_t(FatLengthSectors()) * NumberOfFats();
  if (FatOffsetSectors() < 24 || fatEnd > ClusterHeapSectors()) return false;
  if (ClusterCount() == 0 || ClusterCount() > 0xFFFFFFF5u) return false;
  if (uint64_t(FatLengthSectors()) << bps < (uint64_t(ClusterCount()) + 2) * 4) return false;
  return RootCluster() >= 2 && uint64_t(RootCluster()) < uint64_t(ClusterCount()) + 2;
}

int64_t TXExFatBootSector::ActiveFatOffset() const {
  const bool second = NumberOfFats() == 2 && (VolumeFlags() & 1);
  return (int64_t(FatOffsetSectors()) + (second ? int64_t(FatLengthSectors()) : 0)) * SectorBytes();
}

uint32_t XExFatBootChecksum(const uint8_t* region, size_t sectorBytes) {
  uint32_t sum = 0;
  const size_t bytes = sectorBytes * 11;
  for (size_t i = 0; i < bytes; ++i) {
    if (i == 106 || i == 107 || i == 112) continue;
    sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
  }
  return sum;
}

bool XIsExFatBootRegion(const uint8_t* region, size_t bytes) {
  TXExFatBootSector bs;
  if (bytes < 512) return false;
  std::memcpy(bs.Bytes.data(), region, 512);
  if (!bs.IsValid()) return false;
  const size_t sector = size_t(bs.SectorBytes());
  if (bytes < kBootRegionSectors * sector) return false;
  const uint32_t sum = XExFatBootChecksum(region, sector);
  const uint8_t* check = region + 11 * sector;
  for (size_t i = 0; i < sector; i += 4)
    if (LE32(check + i) != sum) return false;
  return true;
}

bool TXExFat::FindBootRegion(XPlatform::TStream& stream, TXExFatBootSector& boot, bool& backupUsed) {
  backupUsed = false;
  TXExFatBootSector main;
  ReadSome(stream, main.Bytes.data(), 512, 0);
  // The main region's own sector size first; when that sector is unusable, every size the
  // backup may have been written with.
  std::vector<unsigned> shifts;
  if (main.IsValid()) shifts.push_back(main.BytesPerSectorShift());
  for (unsigned s = 9; s <= 12; ++s)
    if (std::find(shifts.begin(), shifts.end(), s) == shifts.end()) shifts.push_back(s);

  std::vector<uint8_t> region;
  if (main.IsValid()) {
    region.assign(kBootRegionSectors << main.BytesPerSectorShift(), 0);
    ReadSome(stream, region.data(), region.size(), 0);
    if (XIsExFatBootRegion(region.data(), region.size())) {
      boot = main;
      return true;
    }
  }
  for (unsigned s : shifts) {
    const size_t bytes = kBootRegionSectors << s;
    region.assign(bytes, 0);
    if (!ReadSome(stream, region.data(), bytes, int64_t(bytes))) continue;
    if (XIsExFatBootRegion(region.data(), bytes) && region[108] == s) {
      std::memcpy(boot.Bytes.data(), region.data(), 512);
      backupUsed = true;
      return true;
    }
  }
  return false;
}

// --- loading ------------------------------------------------------------------------------------

void TXExFat::Clear() { *this = TXExFat(); }

TXExFatLoad TXExFat::Load(XPlatform::TStream& stream, int64_t diskSize) {
  Clear();
  if (!FindBootRegion(stream, BootSector, BackupBootUsed)) return TXExFatLoad::NotExFat;
  int64_t readable = stream.GetSize();
  if (diskSize > 0) readable = std::min(readable, diskSize);

  // Cluster numbers: the declared ones, but only those that start inside the readable area.
  const int64_t cb = ClusterBytes(), heap = BootSector.HeapOffset();
  int64_t fit = 2;
  if (readable > heap) fit += (readable - heap + cb - 1) / cb;
  const size_t count = size_t(std::min<int64_t>(int64_t(BootSector.ClusterCount()) + 2, fit));

  Fat.assign(count, 0);
  std::vector<uint8_t> raw(count * 4, 0);
  ReadSome(stream, raw.data(), raw.size(), BootSector.ActiveFatOffset());
  for (size_t i = 2; i < count; ++i) Fat[i] = LE32(&raw[4 * i]);
  raw = {};

  TXExFatDirectory root;
  const std::vector<uint8_t> rootBytes = ReadClusters(*this, stream, BootSector.RootCluster(), kRootProbeBytes, false);
  XParseExFatDirectory(rootBytes.data(), rootBytes.size(), root);
  VolumeLabel = root.VolumeLabel;

  if (root.HasUpCase && root.UpCase.DataLength <= kMaxUpCaseBytes) {
    std::vector<uint8_t> table =
        ReadClusters(*this, stream, root.UpCase.FirstCluster, root.UpCase.DataLength, false);
    // A table that does not add up is no better than none: names then compare as they are.
    const bool whole = table.size() == root.UpCase.DataLength &&
                       TableChecksum(table.data(), table.size()) == root.UpCase.TableChecksum;
    if (!whole || !DecodeUpCase(table.data(), table.size(), UpCaseTable)) UpCaseTable.clear();
  }

  // The bitmap that goes with the FAT in use (its flag bit 0 names it).
  const unsigned active = (BootSector.NumberOfFats() == 2 && (BootSector.VolumeFlags() & 1)) ? 1 : 0;
  const TXExFatDirectory::TXAllocation* bitmap = nullptr;
  for (const auto& b : root.Bitmaps)
    if ((b.Flags & 1) == active) {
      bitmap = &b;
      break;
    }
  if (!bitmap) return TXExFatLoad::NoBitmap;
  const uint64_t needed = (uint64_t(count) - 2 + 7) / 8;
  Bitmap = ReadClusters(*this, stream, bitmap->FirstCluster, std::min<uint64_t>(bitmap->DataLength, needed), false);
  // Clusters the bitmap does not reach count as in use: nothing is recovered from them.
  Bitmap.resize(size_t(needed), 0xFF);
  return TXExFatLoad::Ok;
}

// --- clusters -----------------------------------------------------------------------------------

uint64_t TXExFat::Clusters(uint32_t first, uint64_t bytes, bool noFatChain, std::vector<uint32_t>& clusters) const {
  clusters.clear();
  const uint64_t cb = uint64_t(ClusterBytes());
  uint64_t covered = 0;
  if (noFatChain) {
    for (uint64_t c = first; covered < bytes && c >= 2 && c < Count(); ++c) {
      clusters.push_back(uint32_t(c));
      covered += std::min(cb, bytes - covered);
    }
    return covered;
  }
  // A sound chain visits each cluster once: more steps than clusters mean it loops.
  uint64_t steps = 0;
  for (uint32_t c = first; covered < bytes && IsCluster(c) && ++steps <= Count() - 2u; c = NextCluster(c)) {
    clusters.push_back(c);
    covered += std::min(cb, bytes - covered);
  }
  // A chain that comes back to a cluster ends before it: the same bytes twice are no file.
  std::vector<uint32_t> sorted = clusters;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    std::vector<uint8_t> seen((Count() + 7) / 8, 0);
    size_t keep = 0;
    while (keep < clusters.size() && !(seen[clusters[keep] / 8] & (1u << (clusters[keep] % 8)))) {
      seen[clusters[keep] / 8] |= uint8_t(1u << (clusters[keep] % 8));
      ++keep;
    }
    clusters.resize(keep);
    covered = std::min<uint64_t>(bytes, uint64_t(keep) * cb);
  }
  return covered;
}

// --- up-case table ------------------------------------------------------------------------------

uint32_t TXExFat::TableChecksum(const uint8_t* p, size_t bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + p[i];
  return sum;
}

bool TXExFat::DecodeUpCase(const uint8_t* p, size_t bytes, std::vector<char16_t>& table) {
  table.assign(65536, 0);
  for (size_t i = 0; i < table.size(); ++i) table[i] = char16_t(i);
  size_t next = 0;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t v = LE16(p + i);
    if (v == 0xFFFF && i + 3 < bytes) {
      next += LE16(p + i + 2);  // that many units map to themselves
      i += 2;
    } else {
      if (next >= table.size()) return false;
      table[next++] = char16_t(v);
    }
    if (next > table.size()) return false;
  }
  return true;
}

uint16_t TXExFat::NameHash(const std::u16string& name) const {
  uint16_t hash = 0;
  for (char16_t ch : name) {
    const uint16_t u = UpCase(ch);
    for (uint8_t b : {uint8_t(u), uint8_t(u >> 8)}) hash = uint16_t(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + b);
  }
  return hash;
}

}  // namespace XCore
