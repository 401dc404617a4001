// exFAT directory entries: the 32-byte entries, the file entry sets they form (file, stream
// extension, file names), the set checksum, UTF-16 names and the timestamps with their 10-ms parts
// and UTC offsets. Reading clusters and following chains lives in exfat_volume and the recovery.
//
// A deleted set keeps every byte except bit 7 of each entry's type (0x85 -> 0x05, 0xC0 -> 0x40,
// 0xC1 -> 0x41), so its checksum still proves it whole: the checksum is taken over the types as
// they were when the set was written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace XCore {

// Entry types (the byte at offset 0 of every 32-byte entry).
enum : uint8_t {
  exEndOfDirectory = 0x00,
  exBitmap = 0x81,
  exUpCase = 0x82,
  exVolumeLabel = 0x83,
  exGuid = 0xA0,
  exFile = 0x85,
  exStream = 0xC0,
  exFileName = 0xC1,
  exInUse = 0x80,        // cleared when the entry is deleted
  exSecondary = 0x40,    // category bit: secondary entries follow a primary one
};

// File attributes of the file entry.
enum : uint16_t { exAttrReadOnly = 0x01, exAttrHidden = 0x02, exAttrSystem = 0x04, exAttrDirectory = 0x10, exAttrArchive = 0x20 };

constexpr size_t kExFatEntryBytes = 32;
// A file entry set: the file entry, one stream extension and 1 to 17 file-name entries (255
// characters at 15 a piece), plus vendor secondaries the count may include.
constexpr int kExFatMaxSecondaries = 255;
constexpr int kExFatMaxNameLength = 255;

// exFAT timestamp: a DOS date (high word) and time (low word), 10-ms steps (0..199) added to its
// 2-second resolution, and the UTC offset byte (bit 7: valid; bits 0-6: signed 15-minute steps).
struct TXExFatTime {
  uint32_t Stamp = 0;
  uint8_t TenMs = 0;
  uint8_t UtcOffset = 0;

  // The local time as the camera recorded it, in days since 1899-12-30; 0 when not a date.
  double LocalDateTime() const;
  // Minutes east of UTC; false when the offset byte is not marked valid.
  bool UtcOffsetMinutes(int& minutes) const;
};

// One file entry set, decoded.
//   file entry (0x85)                stream extension (0xC0)         file name (0xC1)
//    0 1 type                         0 1 type                        0 1 type
//    1 1 secondary count              1 1 flags (1 allocation          1 1 flags
//    2 2 set checksum                        possible, 2 no FAT chain) 2 30 15 UTF-16 characters
//    4 2 attributes                   3 1 name length
//    8 4 created                      4 2 name hash
//   12 4 modified                     8 8 valid data length
//   16 4 accessed                    20 4 first cluster
//   20 1 created 10 ms               24 8 data length
//   21 1 modified 10 ms
//   22 1 created UTC offset
//   23 1 modified UTC offset
//   24 1 accessed UTC offset
struct TXExFatEntrySet {
  bool Deleted = false;  // the set's entries are marked not in use
  uint8_t Entries = 0;   // entries in the set, file entry included
  uint16_t Checksum = 0;
  uint16_t Attributes = 0;
  TXExFatTime Created, Modified, Accessed;
  uint8_t StreamFlags = 0;
  uint16_t NameHash = 0;
  uint64_t ValidDataLength = 0;
  uint32_t FirstCluster = 0;
  uint64_t DataLength = 0;
  std::u16string Name;

  bool IsDirectory() const { return (Attributes & exAttrDirectory) != 0; }
  bool NoFatChain() const { return (StreamFlags & 0x02) != 0; }
  // The bytes that belong to the file: a file is read up to its valid data length; what lies
  // beyond it was never written and is not the file's.
  uint64_t ContentLength() const { return ValidDataLength < DataLength ? ValidDataLength : DataLength; }
  // The name as UTF-8 (unpaired surrogates become U+FFFD).
  std::string NameUtf8() const;
};

// The set checksum of entries (count × 32 bytes), skipping the checksum field itself. inUse: take
// each entry's type with bit 7 set, as it was when the set was written (for deleted sets).
uint16_t XExFatSetChecksum(const uint8_t* entries, size_t count, bool inUse);

// Decodes the set that starts at p (available entries of 32 bytes). Answers the number of entries
// the set takes, or 0 when p holds no whole, consistent set: the first entry is a file entry
// (in use or deleted), the count is at least 2 and fits, the second is a stream extension and the
// next ones file names enough for the name length, every entry has the file entry's in-use state,
// and the checksum matches.
size_t XParseExFatEntrySet(const uint8_t* p, size_t available, TXExFatEntrySet& set);

// What a directory's bytes hold.
struct TXExFatDirectory {
  std::vector<TXExFatEntrySet> Sets;
  // Allocation bitmap, up-case table and volume label entries (root directory only).
  struct TXAllocation {
    uint8_t Flags = 0;
    uint32_t FirstCluster = 0;
    uint64_t DataLength = 0;
    uint32_t TableChecksum = 0;  // up-case table only
  };
  std::vector<TXAllocation> Bitmaps;
  bool HasUpCase = false;
  TXAllocation UpCase;
  std::u16string VolumeLabel;
  size_t Slots = 0;        // entries looked at, up to the end of the directory
  size_t UnknownTypes = 0; // entries whose type byte no directory holds
  size_t OrphanEntries = 0;// known entry types that belong to no whole set
  bool EndFound = false;   // an end-of-directory entry was reached
};

// Walks directory bytes (whole 32-byte entries) up to the end-of-directory entry or the end of the
// bytes, decoding every whole entry set, in use or deleted. An entry that begins no valid set is
// counted and skipped, so a newer, shorter set written over an older deleted one leaves the rest
// of the directory readable. Sets are appended to dir.Sets. The walk stops at slot stopAt: a set
// that starts before it may run on past it (a set that crosses into the next cluster).
void XParseExFatDirectory(const uint8_t* p, size_t bytes, TXExFatDirectory& dir, size_t stopAt = SIZE_MAX);

// True when the type byte is one a directory may hold (in use or deleted), or the end marker.
bool XIsExFatDirectoryType(uint8_t type);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string XUtf16ToUtf8(const std::u16string& s);

}  // namespace XCore
