// The AMR recogniser.
#include "recovery/amr_recogniser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {

// Frame sizes by frame type, the type byte included; 0 for the reserved types.
constexpr uint8_t kNarrow[16] = {13, 14, 16, 18, 20, 21, 27, 32, 6, 0, 0, 0, 0, 0, 0, 1};
constexpr uint8_t kWide[16] = {18, 24, 33, 37, 41, 47, 51, 59, 61, 6, 0, 0, 0, 0, 1, 1};

// A frame's size from its first byte, or 0. Recorders write only good frames (quality bit set); a
// clear one, like a zero byte, is where the speech has ended.
int FrameSize(uint8_t b, const uint8_t* sizes) {
  if ((b & 0x83) != 0 || !(b & 0x04)) return 0;
  return sizes[(b >> 3) & 15];
}

}  // namespace

int64_t TXDRScanFormatAMR::FindEnd(TXSearch& search, int64_t start) {
  try {
    uint8_t magic[9];
    if (!ReadStrict(search, magic, 9, start)) return -1;
    const bool wide = std::memcmp(magic, "#!AMR-WB\n", 9) == 0;
    if (!wide && std::memcmp(magic, "#!AMR\n", 6) != 0) return -1;
    const uint8_t* sizes = wide ? kWide : kNarrow;
    const int64_t size = StreamSize(search);
    int64_t pos = start + (wide ? 9 : 6);
    int64_t frames = 0;
    std::vector<uint8_t> block;
    // Frames are read 64 KiB at a time; a frame may reach into the next block.
    int64_t blockAt = pos;
    while (pos < size) {
      if (pos >= blockAt + int64_t(block.size())) {
        if (Stopped(search)) return -1;
        blockAt = pos;
        block.resize(size_t(std::min<int64_t>(65536, size - pos)));
        if (!ReadStrict(search, block.data(), int64_t(block.size()), pos)) break;
      }
      const int frame = FrameSize(block[size_t(pos - blockAt)], sizes);
      if (frame == 0 || pos + frame > size) break;
      pos += frame;
      ++frames;
    }
    return frames > 0 ? pos - 1 : -1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatAMR::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
