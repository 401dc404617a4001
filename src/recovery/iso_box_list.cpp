// ISO base media boxes as lists. See iso_box_list.h.
#include "recovery/iso_box_list.h"

#include <algorithm>

#include "recovery/iso_boxes.h"

namespace XDR {

namespace {
// One parent lists at most 4096 children, and an "ftyp" with more than 64 compatible brands yields
// no brands at all.
constexpr size_t kMaxBoxes = 4096;
constexpr uint32_t kMaxBrands = 64;
}  // namespace

std::vector<TXIsoBox> TXIsoBoxes::Children(int64_t from, int64_t end) {
  std::vector<TXIsoBox> boxes;
  // end is clipped to the file size, so in a truncated file the list stops after its last whole
  // box.
  end = std::min(end, FBytes.Size());
  auto read = [this](int64_t pos, void* buffer, int64_t count) {
    return count >= 0 && FBytes.Read(pos, buffer, size_t(count));
  };
  int64_t at = from;
  // At least 8 bytes must remain, the size of the smallest box header.
  while (at >= 0 && end - at >= 8 && boxes.size() < kMaxBoxes) {
    TIsoBox box;
    // A list ends at a box that cannot be read or runs past its parent.
    if (!ReadIsoBox(read, at, end, box) || box.Size > end - at) break;
    TXIsoBox b;
    std::memcpy(b.Type, box.Type, 4);
    b.Start = at;
    int64_t header = box.Header;
    // A "uuid" box carries a 16-byte extended type that is read into Uuid, and Payload starts
    // after it; a uuid box too small to hold it ends the list.
    if (b.Is("uuid")) {
      if (box.Size < header + 16 || !FBytes.Read(at + header, b.Uuid, 16)) break;
      header += 16;
    }
    b.Payload = at + header;
    b.End = box.End();
    boxes.push_back(b);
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
  auto read = [&bytes](int64_t pos, void* buffer, int64_t count) {
    return count >= 0 && bytes.Read(pos, buffer, size_t(count));
  };
  TFileTypeBrands ftyp;
  // The body is the major brand, the minor version, then the compatible brands of 4 bytes each. A
  // 16-byte body gives the major brand plus 2 compatible brands (3 strings); the minor version is
  // skipped because the loop starts at offset 8.
  if (!ReadFileTypeBrands(read, 0, ftyp) || ftyp.Body.size() > 8 + 4 * kMaxBrands) return brands;
  brands.emplace_back(reinterpret_cast<const char*>(ftyp.Body.data()), 4);
  for (size_t i = 8; i + 4 <= ftyp.Body.size(); i += 4)
    brands.emplace_back(reinterpret_cast<const char*>(ftyp.Body.data() + i), 4);
  return brands;
}

}  // namespace XDR
