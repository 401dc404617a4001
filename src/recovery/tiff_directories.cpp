// TIFF directories inside a file's bytes. See tiff_directories.h.
#include "recovery/tiff_directories.h"

#include <algorithm>

namespace XDR {

int XTiffTypeSize(uint16_t type) {
  static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  // Indexed by TIFF field type number. Type 0 and types from 14 up answer 0, so callers treat them
  // as unknown.
  return type < 14 ? sizes[type] : 0;
}

namespace {
// Caps a directory's entry count for ReadIfd: a larger count fails the read instead of allocating
// 12 bytes for each entry.
constexpr uint16_t kMaxEntries = 1000;
}  // namespace

int64_t TXTiffEntry::Bytes() const { return int64_t(XTiffTypeSize(Type)) * Count; }

TXTiffDirectories::TXTiffDirectories(TXFileBytes& bytes, int64_t base, int64_t limit)
    : FBytes(bytes), FBase(base), FLimit(std::min(limit, bytes.Size())) {
  uint8_t h[8];
  if (!Inside(0, 8) || !FBytes.Read(FBase, h, 8)) return;
  if (h[0] == 'I' && h[1] == 'I') FLittle = true;
  else if (h[0] == 'M' && h[1] == 'M') FLittle = false;
  else return;
  // The first directory offset comes from header bytes 4 to 7, read in the byte order just set;
  // bytes 2 and 3 are not checked.
  FFirstIfd = U32(h + 4);
  FValid = true;
}

bool TXTiffDirectories::Inside(int64_t offset, int64_t count) const {
  // The check compares count with the room left, not offset + count with the limit, so a huge
  // count cannot overflow. For example, with base 100 and limit 200, offset 90 with count 10 is
  // inside, and count 11 is not.
  return offset >= 0 && count >= 0 && FBase + offset <= FLimit && count <= FLimit - (FBase + offset);
}

bool XReadTiffIfd(const TXTiffRead& read, bool little, uint32_t offset, uint16_t maxEntries,
                  std::vector<TXTiffEntry>& entries, uint32_t* next) {
  const auto u16 = [little](const uint8_t* p) { return little ? uint16_t(p[0] | (p[1] << 8)) : XBE16(p); };
  const auto u32 = [little](const uint8_t* p) {
    return little ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24) : XBE32(p);
  };
  entries.clear();
  uint8_t c[2];
  if (!read(offset, c, 2)) return false;
  const uint16_t n = u16(c);
  if (n > maxEntries) return false;
  std::vector<uint8_t> raw(size_t(n) * 12);
  if (n > 0 && !read(int64_t(offset) + 2, raw.data(), int64_t(raw.size()))) return false;
  entries.reserve(n);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + size_t(i) * 12;
    TXTiffEntry e;
    e.Tag = u16(p);
    e.Type = u16(p + 2);
    e.Count = u32(p + 4);
    e.Word = u32(p + 8);
    // A known type's value lies in the entry when it fits (an empty one too); else at the word.
    if (XTiffTypeSize(e.Type) > 0 && e.Bytes() <= 4) {
      // ValueAt points at the entry's last four bytes: 2 bytes for the count, then 12 for each
      // earlier entry, then 8 into this one.
      e.ValueAt = int64_t(offset) + 2 + int64_t(i) * 12 + 8;
      // For 1-byte and 2-byte types, only the first element is taken; 4-byte types use the whole
      // word.
      e.Value = XTiffTypeSize(e.Type) == 2 ? u16(p + 8) : XTiffTypeSize(e.Type) == 1 ? p[8] : e.Word;
    } else {
      e.Value = e.Word;
      e.ValueAt = e.Word;
    }
    entries.push_back(e);
  }
  if (next) {
    uint8_t nx[4];
    *next = read(int64_t(offset) + 2 + int64_t(n) * 12, nx, 4) ? u32(nx) : 0;
  }
  return true;
}

bool TXTiffDirectories::ReadInside(int64_t offset, void* buffer, int64_t count) {
  return Inside(offset, count) && FBytes.Read(FBase + offset, buffer, size_t(count));
}

bool TXTiffDirectories::ReadIfd(uint32_t offset, std::vector<TXTiffEntry>& entries, uint32_t* next) {
  entries.clear();
  if (!FValid) return false;
  const TXTiffRead read = [this](int64_t at, void* buffer, int64_t count) { return ReadInside(at, buffer, count); };
  // An empty directory also counts as a failure.
  if (!XReadTiffIfd(read, FLittle, offset, kMaxEntries, entries, next) || entries.empty()) {
    entries.clear();
    return false;
  }
  // XReadTiffIfd counts ValueAt from the TIFF header; adding FBase makes it an absolute offset,
  // which Number and Text rely on.
  for (TXTiffEntry& e : entries) e.ValueAt += FBase;
  return true;
}

bool TXTiffDirectories::Number(const TXTiffEntry& e, uint32_t index, uint32_t& value) {
  const int size = XTiffTypeSize(e.Type);
  if ((size != 2 && size != 4) || index >= e.Count) return false;
  // Element 0 of a value that fits in the entry is already in Value. Other elements are read from
  // ValueAt: index 1 of a SHORT pair, for example, lies at ValueAt + 2.
  if (e.Bytes() <= 4 && index == 0) {
    value = e.Value;
    return true;
  }
  const int64_t at = e.ValueAt + int64_t(index) * size;
  // Subtracting FBase turns the absolute offset back into one that Inside can check.
  if (at < FBase || !Inside(at - FBase, size)) return false;
  uint8_t b[4];
  if (!FBytes.Read(at, b, size_t(size))) return false;
  value = size == 2 ? U16(b) : U32(b);
  return true;
}

bool TXTiffDirectories::Text(const TXTiffEntry& e, std::string& text, size_t max) {
  text.clear();
  if (e.Type != 2 || e.Count == 0) return false;
  // At most max bytes are read, even when Count is larger. The text stops at the first NUL, or
  // after n bytes when there is none.
  const size_t n = std::min<size_t>(e.Count, max);
  if (e.ValueAt < FBase || !Inside(e.ValueAt - FBase, int64_t(n))) return false;
  std::vector<uint8_t> raw;
  if (!FBytes.Read(e.ValueAt, n, raw)) return false;
  for (uint8_t ch : raw) {
    if (ch == 0) break;
    text.push_back(char(ch));
  }
  return true;
}

}  // namespace XDR
