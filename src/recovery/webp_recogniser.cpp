// The WebP recogniser. Numbers are little-endian.
#include "recovery/webp_recogniser.h"

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/recogniser_reads.h"
#include "recovery/riff_chunks.h"

namespace XDR {

using XCore::TXSearch;

namespace {

// The picture size in the first chunk: VP8X holds the canvas (24-bit sizes less one), VP8L its
// 14-bit sizes less one after the 0x2F signature, VP8 its key frame header after 9D 01 2A.
bool FirstChunkSize(const TRiffChunk& chunk, const uint8_t* data, int32_t& width, int32_t& height) {
  if (chunk.Is("VP8X")) {
    if (chunk.Size < 10) return false;
    width = int32_t(1 + (data[4] | data[5] << 8 | data[6] << 16));
    height = int32_t(1 + (data[7] | data[8] << 8 | data[9] << 16));
    return true;
  }
  if (chunk.Is("VP8L")) {
    if (chunk.Size < 5 || data[0] != 0x2F) return false;
    const uint32_t bits = XCore::LE32(data + 1);
    width = int32_t(1 + (bits & 0x3FFF));
    height = int32_t(1 + ((bits >> 14) & 0x3FFF));
    return true;
  }
  if (chunk.Is("VP8 ")) {
    if (chunk.Size < 10 || data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) return false;
    width = int32_t((data[6] | data[7] << 8) & 0x3FFF);
    height = int32_t((data[8] | data[9] << 8) & 0x3FFF);
    return true;
  }
  return false;
}

}  // namespace

int64_t TXDRScanFormatWEBP::FindEnd(TXSearch& search, int64_t start) {
  try {
    Width = Height = 0;
    const auto read = StrictReader(search);
    TRiffHeader header;
    if (!ReadRiffHeader(read, start, false, header) || !header.FormIs("WEBP") || header.Size < 4 + 8 + 10) return -1;
    const int64_t end = start + 8 + int64_t(header.Size);
    bool first = true, sized = false;
    auto visit = [&](const TRiffChunk& chunk) {
      if (first) {
        uint8_t data[10];
        sized = read(chunk.Data(), data, 10) && FirstChunkSize(chunk, data, Width, Height);
        first = false;
      }
      return sized;
    };
    const int64_t reached = WalkRiffChunks(read, start + 12, end, TXDRRecogLimits::MaxAtoms, visit, StopTest(search));
    // The last chunk may leave out its pad byte.
    if (!sized || reached < end || reached > end + 1) {
      Width = Height = 0;
      return -1;
    }
    return end - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatWEBP::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
