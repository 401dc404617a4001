// ISO base media boxes. See iso_boxes.h.
#include "recovery/iso_boxes.h"

#include <algorithm>

namespace XDR {

namespace {
// Caps how many boxes one call to Children returns, so a run of tiny boxes cannot grow the list
// without bound.
constexpr size_t kMaxBoxes = 4096;
constexpr uint32_t kMaxBrands = 64;
}  // namespace

std::vector<TXIsoBox> TXIsoBoxes::Children(int64_t from, int64_t end) {
  std::vector<TXIsoBox> boxes;
  // With end clamped to the file's size, each later "end - at" test also keeps reads inside the
  // file.
  end = std::min(end, FBytes.Size());
  int64_t at = from;
  while (at >= 0 && end - at >= 8 && boxes.size() < kMaxBoxes) {
    uint8_t h[16];
    if (!FBytes.Read(at, h, 8)) break;
    TXIsoBox b;
    std::memcpy(b.Type, h + 4, 4);
    b.Start = at;
    int64_t size = XBE32(h);
    int64_t header = 8;
    if (size == 1) {
      if (end - at < 16 || !FBytes.Read(at + 8, h + 8, 8)) break;
      const uint64_t big = XBE64(h + 8);
      // The 64-bit size is compared unsigned before the cast, so a value past the int64 range
      // cannot turn negative.
      if (big > uint64_t(end - at)) break;
      size = int64_t(big);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    // A size below its header would not move at forward, so the walk stops there.
    if (size < header || size > end - at) break;
    if (b.Is("uuid")) {
      if (size < header + 16 || !FBytes.Read(at + header, b.Uuid, 16)) break;
      header += 16;
    }
    b.Payload = at + header;
    b.End = at + size;
    boxes.push_back(b);
    // A size-0 box sets at to end, which ends the loop.
    at = b.End;
  }
  return boxes;
}

bool TXIsoBoxes::Find(int64_t from, int64_t end, const char* type, TXIsoBox& box) {
  for (const TXIsoBox& b : Children(from, end))
    if (b.Is(type)) {
      box = b;
      return true;
    }
  return false;
}

std::vector<std::string> XIsoBrands(TXFileBytes& bytes) {
  std::vector<std::string> brands;
  uint8_t h[8];
  if (!bytes.Read(0, h, 8) || std::memcmp(h + 4, "ftyp", 4) != 0) return brands;
  const uint32_t size = XBE32(h);
  // The size must cover 16 bytes (header, major brand, minor version) plus at most 64 four-byte
  // compatible brands: 16 to 272 bytes.
  if (size < 16 || size > 8 + 8 + 4 * kMaxBrands) return brands;
  std::vector<uint8_t> body;
  if (!bytes.Read(8, size - 8, body)) return brands;
  brands.emplace_back(reinterpret_cast<const char*>(body.data()), 4);
  // Starting at 8 skips the minor version; a trailing partial brand is dropped.
  for (size_t i = 8; i + 4 <= body.size(); i += 4) brands.emplace_back(reinterpret_cast<const char*>(body.data() + i), 4);
  return brands;
}

}  // namespace XDR
