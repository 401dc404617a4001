// The FAT reader: kind detection and geometry from the boot sector, the cluster table built from
// the first FAT, and the 32-byte short directory entry with the tests the recovery applies to
// entries read from a card. Walking directories and rebuilding files lives in the recovery.
//
// Every multi-byte field on disk is little-endian and decoded explicitly; nothing here trusts the
// boot sector beyond what it needs to stay bounded (see TXFAT::ClusterTableCap).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/little_endian.h"
#include "platform/stream.h"

namespace XCore {

// File-system kinds.
enum : uint8_t { fsNone = 0, fsFAT12 = 2, fsFAT16 = 3, fsFAT32 = 4 };

enum TXClusterState : uint8_t {
  clAvailable = 0,        // free (FAT entry 0)
  clStart = 1,            // the reserved entries 0 and 1
  clBad = 2,              // bad cluster
  clNext = 3,             // in use, followed by NextCluster
  clLast = 4,             // in use, end of a chain
  clAvailableFolder = 5,  // free, but found to hold directory entries (set by the lost-folder search)
};

#pragma pack(push, 1)
struct TXClusterRecord {
  uint32_t NextCluster = 0;  // meaningful only for clNext; 0 otherwise
  TXClusterState State = clAvailable;
  bool operator==(const TXClusterRecord&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TXClusterRecord) == 5, "a cluster record is 5 packed bytes");

using TXClusterArray = std::vector<TXClusterRecord>;

// Sector 0 of a FAT volume. Offsets (bytes from the start of the sector):
//     0  3  jump code                    22  2  sectors per FAT (FAT12/16)
//     3  8  OEM name                     28  4  hidden sectors
//    11  2  bytes per sector             32  4  total sectors (32-bit)
//    13  1  sectors per cluster          36  4  sectors per FAT (FAT32)
//    14  2  reserved sectors             54  8  type text (FAT12/16)
//    16  1  number of FATs               82  8  type text (FAT32)
//    17  2  maximum root entries         510 2  boot signature
//    19  2  total sectors (16-bit)    44  4  root folder cluster (FAT32)
struct TXBootSector {
  std::array<uint8_t, 512> Bytes{};

  uint16_t BytesPerSector() const { return LE16(&Bytes[11]); }
  uint8_t SectorsPerCluster() const { return Bytes[13]; }
  uint16_t ReservedSectors() const { return LE16(&Bytes[14]); }
  uint8_t NumberOfFATs() const { return Bytes[16]; }
  uint16_t MaxRootEntries() const { return LE16(&Bytes[17]); }
  uint16_t TotalSectors16() const { return LE16(&Bytes[19]); }
  uint16_t SectorsPerFAT16() const { return LE16(&Bytes[22]); }
  uint32_t HiddenSectors() const { return LE32(&Bytes[28]); }
  uint32_t TotalSectors32() const { return LE32(&Bytes[32]); }
  uint32_t SectorsPerFAT32() const { return LE32(&Bytes[36]); }
  uint32_t RootCluster32() const { return LE32(&Bytes[44]); }  // FAT32: the root folder's first cluster
  uint16_t Signature() const { return LE16(&Bytes[510]); }
  uint32_t TotalSectors() const { return TotalSectors16() != 0 ? TotalSectors16() : TotalSectors32(); }

  // 0, 2 (FAT12), 3 (FAT16) or 4 (FAT32), decided by the type texts alone.
  uint8_t Kind() const;

  // Geometry, in bytes from the start of the volume.
  int64_t ClusterBytes() const { return int64_t(BytesPerSector()) * SectorsPerCluster(); }
  int64_t FATBytes() const;  // takes the FAT32 field unless Kind() is FAT12 or FAT16
  int64_t FATOffset(int n) const { return int64_t(ReservedSectors()) * BytesPerSector() + n * FATBytes(); }
  int64_t RootDirOffset() const { return FATOffset(0) + int64_t(NumberOfFATs()) * FATBytes(); }
  int64_t RootDirBytes() const { return int64_t(MaxRootEntries()) * 32; }
  int64_t DataOffset() const;
  int64_t ClusterOffset(uint32_t c) const { return DataOffset() + (int64_t(c) - 2) * ClusterBytes(); }
  // Total sectors / sectors per cluster - DataOffset / ClusterBytes + 2, as the volume declares
  // it; 0 when the geometry has a zero divisor. It can be negative for nonsense geometry.
  int64_t ClusterTableLength() const;

  // The same field of the default boot sector: 512-byte sectors, one sector per cluster.
  static TXBootSector Default();
};

// DOS date and time (as stored in directory entries) to a date-time: days since 1899-12-30 plus
// the fraction of the day. 0 when the date or time is not a calendar value.
double DosDateTimeToDateTime(uint16_t date, uint16_t time);
// Days since 1899-12-30 of a calendar date; false when it is not one.
bool EncodeDate(int year, int month, int day, double& result);

// Byte classes of 8.3 names.
bool IsNameChar(uint8_t b);
bool IsFirstNameChar(uint8_t b);

// One 32-byte short directory entry. Offsets:
//     0  8  name                     18  2  last access date
//     8  3  extension                20  2  first cluster, high word (FAT32)
//    11  1  attributes               22  2  write time
//    12  1  reserved (long-name type)24  2  write date
//    13  1  creation time tenths     26  2  first cluster, low word
//    14  2  creation time            28  4  file size
//    16  2  creation date
struct TXDirEntry {
  enum : uint8_t {
    faReadOnly = 0x01, faHidden = 0x02, faSystem = 0x04, faVolumeLabel = 0x08,
    faDirectory = 0x10, faArchive = 0x20, faLongName = 0x0F,
  };
  std::array<uint8_t, 32> Bytes{};

  TXDirEntry() = default;
  explicit TXDirEntry(const uint8_t* p) { std::copy(p, p + 32, Bytes.begin()); }

  uint8_t Attributes() const { return Bytes[11]; }
  uint8_t CreationTenths() const { return Bytes[13]; }
  uint16_t CreationTime() const { return LE16(&Bytes[14]); }
  uint16_t CreationDate() const { return LE16(&Bytes[16]); }
  uint16_t AccessDate() const { return LE16(&Bytes[18]); }
  uint16_t ClusterHigh() const { return LE16(&Bytes[20]); }
  uint16_t WriteTime() const { return LE16(&Bytes[22]); }
  uint16_t WriteDate() const { return LE16(&Bytes[24]); }
  uint16_t ClusterLow() const { return LE16(&Bytes[26]); }
  uint32_t FileSize() const { return LE32(&Bytes[28]); }

  bool IsLongName() const { return Attributes() == faLongName; }
  bool IsEndMarker() const { return Bytes[0] == 0; }
  bool IsDeleted() const { return Bytes[0] == 0xE5; }
  bool IsDot() const { return Bytes[0] == '.'; }
  bool HasAttribute(uint8_t bit) const { return (Attributes() & 0x3F & bit) != 0; }
  bool IsSubDirectory() const { return HasAttribute(faDirectory) && !IsDot() && !IsLongName(); }
  bool IsValidName() const;
  bool IsFile() const { return IsValidName() && !IsSubDirectory() && !IsDot() && !IsEndMarker() && FileSize() != 0; }
  bool IsPlausible() const;
  uint32_t FirstCluster(bool fat32) const {
    return fat32 ? uint32_t(ClusterHigh()) * 65536u + ClusterLow() : ClusterLow();
  }

  double Created() const;
  double Modified() const;
  double Accessed() const;
};
static_assert(sizeof(TXDirEntry) == 32, "a directory entry is 32 bytes");

// The checksum a long-name slot carries of the 11 bytes of its short name.
uint8_t ShortNameChecksum(const uint8_t* name11);

// Long names: slots of 13 UTF-16 characters stored in reverse order before their short entry.
//     0  1  ordinal (1..20; 0x40 marks the last slot; 0xE5 once deleted)
//     1 10  characters 1-5           13  1  checksum of the short name
//    11  1  attributes 0x0F          14 12  characters 6-11
//    12  1  type 0                   26  2  cluster 0
//                                    28  4  characters 12-13
class TXLongNameSlots {
public:
  // Adds a long-name slot met in a folder (in disk order); a slot that cannot be one starts over.
  void Add(const TXDirEntry& slot);
  void Reset() { FSlots.clear(); }
  bool Empty() const { return FSlots.empty(); }
  // The long name (UTF-8) of the short entry that follows the slots, empty when the slots do not
  // belong to it: a live entry needs whole, ordered slots with its checksum; a deleted one (its
  // first byte lost, slots marked 0xE5) needs slots of one checksum, and firstByte receives the
  // only first byte that gives the short name that checksum, and which is the long name's first
  // letter as a short name holds it (in codePage when outside ASCII). Resets the slots.
  std::string Take(const TXDirEntry& entry, uint8_t& firstByte, int codePage = 850);

private:
  std::vector<TXDirEntry> FSlots;
};

// The FAT file system: boot sector, geometry and cluster table. The recovery's FAT scanner owns one.
class TXFAT {
public:
  uint8_t Kind = fsNone;
  // Set by the owner before loading: the size of the readable area (0 when unknown; the stream
  // size is then used).
  int64_t DiskSize = 0;
  TXBootSector BootSector;
  TXClusterArray Clusters;

  // Builds the cluster table from the first FAT (BootSector and DiskSize already set).
  void LoadFromStream(XPlatform::TStream& stream);
  void Clear();
  void Assign(const TXFAT& source);

  // The table length Load uses: the declared ClusterTableLength, but never more clusters than the
  // FAT can address, nor than fit between the data area and the end of the readable area.
  static int64_t ClusterTableCap(const TXBootSector& bs, uint8_t kind, int64_t readableSize);

  uint32_t Count() const { return uint32_t(Clusters.size()); }
  TXClusterRecord GetCluster(uint32_t c) const { return c < Clusters.size() ? Clusters[c] : TXClusterRecord{}; }
  TXClusterState GetClusterState(uint32_t c) const { return c < Clusters.size() ? Clusters[c].State : clAvailable; }
  void SetClusterState(uint32_t c, TXClusterState state) {
    if (c < Clusters.size()) Clusters[c].State = state;
  }
  uint32_t GetNextCluster(uint32_t c) const {
    return c < Clusters.size() && Clusters[c].State == clNext ? Clusters[c].NextCluster : 0;
  }
  // The smallest cluster number above c that is clAvailable; 0 when there is none.
  uint32_t GetNextAvailableCluster(uint32_t c) const;

  // Geometry of the loaded boot sector.
  int64_t ClusterBytes() const { return BootSector.ClusterBytes(); }
  int64_t ClusterOffset(uint32_t c) const { return BootSector.ClusterOffset(c); }
  int64_t RootDirOffset() const { return BootSector.RootDirOffset(); }
  int64_t DataOffset() const { return BootSector.DataOffset(); }
};

}  // namespace XCore
