// The image file directories of a TIFF structure inside a file's bytes: a camera raw, the Exif
// block of a JPEG or HEIF, a CR3's metadata boxes. Offsets in the directories count from the TIFF
// header; every read stays inside [base, limit).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recovery/picture_bytes.h"

namespace XDR {

// The size in bytes of one element of a TIFF field type; 0 for an unknown type.
int XTiffTypeSize(uint16_t type);

struct TXTiffEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;    // the value when it fits in the entry (first element), else its offset
  int64_t ValueAt = 0;   // absolute offset of the value: inside the entry, or at Value
  uint32_t Word = 0;     // the entry's last four bytes as one number (the offset of a value that does not fit)
  int64_t Bytes() const;  // the value's size in bytes (0 for an unknown type)
};

// Reads count bytes at offset (from the TIFF header) into buffer; false when they are not there.
using TXTiffRead = std::function<bool(int64_t offset, void* buffer, int64_t count)>;
// The one walk of a directory, for the recogniser on the card and the readers of a file's bytes:
// the entries of the directory at offset (at most maxEntries), with ValueAt counted from the TIFF
// header; next: the next directory's offset (0 when it cannot be read).
bool XReadTiffIfd(const TXTiffRead& read, bool little, uint32_t offset, uint16_t maxEntries,
                  std::vector<TXTiffEntry>& entries, uint32_t* next = nullptr);

class TXTiffDirectories {
public:
  // base: where the TIFF header ("II" or "MM") lies; limit: where the structure ends.
  TXTiffDirectories(TXFileBytes& bytes, int64_t base, int64_t limit);
  // The byte order mark was read and the first directory's offset is known.
  bool Valid() const { return FValid; }
  uint32_t FirstIfd() const { return FFirstIfd; }
  int64_t Base() const { return FBase; }

  // The entries of the directory at offset (at most 1,000); next: the next directory's offset.
  bool ReadIfd(uint32_t offset, std::vector<TXTiffEntry>& entries, uint32_t* next = nullptr);
  // Element index of a SHORT or LONG value.
  bool Number(const TXTiffEntry& e, uint32_t index, uint32_t& value);
  // An ASCII value, at most max bytes, up to its first NUL.
  bool Text(const TXTiffEntry& e, std::string& text, size_t max = 64);
  // The absolute offset of a directory offset, when it lies inside the structure.
  bool Inside(int64_t offset, int64_t count) const;

private:
  uint16_t U16(const uint8_t* p) const { return FLittle ? uint16_t(p[0] | (p[1] << 8)) : XBE16(p); }
  // A read inside the structure.
  bool ReadInside(int64_t offset, void* buffer, int64_t count);
  uint32_t U32(const uint8_t* p) const {
    return FLittle ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24) : XBE32(p);
  }

  TXFileBytes& FBytes;
  int64_t FBase, FLimit;
  bool FLittle = true;
  bool FValid = false;
  uint32_t FFirstIfd = 0;
};

// Tags read here.
enum : uint16_t {
  tiffJpgFromRaw = 46,  // Panasonic RW2: a whole JPEG as the value
  tiffCompression = 259,
  tiffStripOffsets = 273,
  tiffStripByteCounts = 279,
  tiffSubIfds = 330,
  tiffJpegOffset = 513,
  tiffJpegLength = 514,
  tiffExifIfd = 34665,
  tiffDateTimeOriginal = 36867,
  tiffDateTimeDigitized = 36868,
};

}  // namespace XDR
