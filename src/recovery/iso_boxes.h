// The boxes (atoms) of ISO base media files: QuickTime, MP4, 3GP, M4A, HEIF/AVIF and CR3. One walk
// serves the recognisers (reading through a search) and the decoders (reading memory).
#pragma once

#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <vector>

namespace XDR {

struct TIsoBox {
  int64_t Pos = 0;     // of the size field
  int64_t Size = 0;    // header included
  int Header = 8;      // 8, or 16 with a 64-bit size
  bool ToEnd = false;  // its size field was 0: it runs to the end of the file
  char Type[5] = {0, 0, 0, 0, 0};
  bool Is(const char* type) const { return std::memcmp(Type, type, 4) == 0; }
  int64_t End() const { return Pos + Size; }
  int64_t Body() const { return Pos + Header; }
};

// read(pos, buffer, n): n bytes at pos, false when they cannot be read. A box whose size is 0
// ("to the end of the file") runs to limit. False when the header cannot be read, or when the
// size is smaller than the header or cannot be an offset.
template <class Read>
bool ReadIsoBox(Read&& read, int64_t pos, int64_t limit, TIsoBox& box) {
  uint8_t h[16] = {0};
  if (!read(pos, h, 8)) return false;
  box = TIsoBox{};
  box.Pos = pos;
  std::memcpy(box.Type, h + 4, 4);
  uint64_t size = qFromBigEndian<quint32>(h);
  if (size == 1) {
    if (!read(pos + 8, h + 8, 8)) return false;
    size = qFromBigEndian<quint64>(h + 8);
    box.Header = 16;
  } else if (size == 0) {
    box.ToEnd = true;
    size = limit > pos ? uint64_t(limit - pos) : 0;
  }
  if (size < uint64_t(box.Header) || size > (uint64_t(1) << 62)) return false;
  box.Size = int64_t(size);
  return true;
}

// Walks the boxes from pos up to limit (a box may reach past it: its end is what the walk
// answers). visit(box) answers whether the box belongs; the walk ends before the first box that
// does not or that cannot be read. Answers the end of the last box that belonged (pos when none
// did), or -1 when stopped() says so or more than maxBoxes belong (a hostile file).
template <class Read, class Visit, class Stop>
int64_t WalkIsoBoxes(Read&& read, int64_t pos, int64_t limit, int maxBoxes, Visit&& visit, Stop&& stopped) {
  for (int n = 0; pos < limit; ++n) {
    if (stopped() || n >= maxBoxes) return -1;
    TIsoBox box;
    if (!ReadIsoBox(read, pos, limit, box) || !visit(box)) break;
    pos = box.End();
  }
  return pos;
}

// The brands of the "ftyp" box at pos: its body (major brand, minor version, compatible brands),
// when the box is one of 16 to 4,096 bytes.
struct TFileTypeBrands {
  std::vector<uint8_t> Body;
  int64_t End = 0;
  // Whether a brand (4 characters) is the major or a compatible one.
  bool Has(const char* brand) const {
    for (size_t i = 0; i + 4 <= Body.size(); i += 4)
      if (i != 4 && std::memcmp(Body.data() + i, brand, 4) == 0) return true;
    return false;
  }
  bool MajorIs(const char* brand) const { return Body.size() >= 4 && std::memcmp(Body.data(), brand, 4) == 0; }
};

template <class Read>
bool ReadFileTypeBrands(Read&& read, int64_t pos, TFileTypeBrands& brands) {
  TIsoBox box;
  if (!ReadIsoBox(read, pos, pos + 4096, box) || !box.Is("ftyp") || box.ToEnd || box.Size < 16 || box.Size > 4096)
    return false;
  brands.Body.resize(size_t(box.Size - box.Header));
  brands.End = box.End();
  return read(box.Body(), brands.Body.data(), int64_t(brands.Body.size()));
}

// read(pos, buffer, n) over bytes in memory: a box's body read whole, to walk its children.
struct TMemoryReader {
  const uint8_t* Data;
  int64_t Size;
  bool operator()(int64_t pos, void* buffer, int64_t count) const {
    if (pos < 0 || count < 0 || pos > Size - count) return false;
    std::memcpy(buffer, Data + pos, size_t(count));
    return true;
  }
};

// The first box of a type among the boxes from `from` to `to`, all of which must lie inside (a
// box's children, read whole into memory).
inline bool FindIsoChild(const TMemoryReader& read, int64_t from, int64_t to, const char* type, TIsoBox& found) {
  bool hit = false;
  WalkIsoBoxes(read, from, to, 4096, [&](const TIsoBox& box) {
    if (box.End() > to) return false;
    hit = box.Is(type);
    if (hit) found = box;
    return !hit;
  }, [] { return false; });
  return hit;
}

}  // namespace XDR
