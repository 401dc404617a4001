// The chunks of RIFF files (AVI, WAV, WebP) and of RF64, its 64-bit form for large WAV files.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/little_endian.h"

namespace XDR {

struct TRiffChunk {
  int64_t Pos = 0;  // of the chunk id
  uint32_t Size = 0;  // of the data, without the 8-byte header and the pad byte
  char Id[5] = {0, 0, 0, 0, 0};
  bool Is(const char* id) const { return std::memcmp(Id, id, 4) == 0; }
  int64_t Data() const { return Pos + 8; }
  int64_t End() const { return Pos + 8 + Size + (Size & 1); }  // chunks are padded to even sizes
};

struct TRiffHeader {
  bool Rf64 = false;
  uint32_t Size = 0;  // the RIFF size field (0xFFFFFFFF in RF64: the ds64 chunk tells)
  char Form[5] = {0, 0, 0, 0, 0};
  bool FormIs(const char* form) const { return std::memcmp(Form, form, 4) == 0; }
};

// read(pos, buffer, n): n bytes at pos, false when they cannot be read. "RIFF" (or "RF64" when
// allowed) with its size and form type.
template <class Read>
bool ReadRiffHeader(Read&& read, int64_t pos, bool allowRf64, TRiffHeader& header) {
  uint8_t h[12];
  if (!read(pos, h, 12)) return false;
  header = TRiffHeader{};
  header.Rf64 = std::memcmp(h, "RF64", 4) == 0;
  if (std::memcmp(h, "RIFF", 4) != 0 && !(allowRf64 && header.Rf64)) return false;
  header.Size = XCore::LE32(h + 4);
  std::memcpy(header.Form, h + 8, 4);
  return true;
}

// Walks the chunks from pos while they start before limit. visit(chunk) answers whether to go on;
// ids must be printable. Answers the end of the last chunk visited (pos when none), or -1 when
// stopped() says so. At most maxChunks are read.
template <class Read, class Visit, class Stop>
int64_t WalkRiffChunks(Read&& read, int64_t pos, int64_t limit, int maxChunks, Visit&& visit, Stop&& stopped) {
  for (int n = 0; n < maxChunks && pos + 8 <= limit; ++n) {
    if (stopped()) return -1;
    uint8_t h[8];
    if (!read(pos, h, 8)) break;
    TRiffChunk chunk;
    chunk.Pos = pos;
    std::memcpy(chunk.Id, h, 4);
    for (int i = 0; i < 4; ++i)
      if (h[i] < 0x20 || h[i] > 0x7E) return pos;
    chunk.Size = XCore::LE32(h + 4);
    const bool more = visit(chunk);
    pos = chunk.End();
    if (!more) break;
  }
  return pos;
}

}  // namespace XDR
