// The boxes of ISO base media files (MP4, QuickTime, HEIF, CR3) inside a found file's bytes, as the
// decoders want them: lists of the boxes between two offsets, each checked to lie inside its
// parent, read by the shared walk of iso_boxes.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "recovery/picture_bytes.h"

namespace XDR {

struct TXIsoBox {
  char Type[4] = {0, 0, 0, 0};
  uint8_t Uuid[16] = {};  // for "uuid" boxes
  int64_t Start = 0;      // of its header
  int64_t Payload = 0;    // after the header (and the uuid)
  int64_t End = 0;
  bool Is(const char* type) const { return std::memcmp(Type, type, 4) == 0; }
  bool IsUuid(const uint8_t* uuid) const { return Is("uuid") && std::memcmp(Uuid, uuid, 16) == 0; }
};

class TXIsoBoxes {
public:
  explicit TXIsoBoxes(TXFileBytes& bytes) : FBytes(bytes) {}
  // The boxes from from to end, at most 4,096; a box running past end (or of a size that cannot
  // be) ends the list there. A size of 0 runs to end.
  std::vector<TXIsoBox> Children(int64_t from, int64_t end);
  // The first child of the given type; false when there is none.
  bool Find(int64_t from, int64_t end, const char* type, TXIsoBox& box);

private:
  TXFileBytes& FBytes;
};

// The major brand and compatible brands of the ftyp box at the file's start; empty when it has none.
std::vector<std::string> XIsoBrands(TXFileBytes& bytes);

}  // namespace XDR
