// The WAV recogniser. Numbers are little-endian.
#include "recovery/wav_recogniser.h"

#include <cstring>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/recogniser_reads.h"
#include "recovery/riff_chunks.h"

namespace XDR {

using XCore::TXSearch;

int64_t TXDRScanFormatWAV::FindEnd(TXSearch& search, int64_t start) {
  try {
    const auto read = StrictReader(search);
    TRiffHeader header;
    if (!ReadRiffHeader(read, start, true, header) || !header.FormIs("WAVE")) return -1;
    int64_t size = header.Size;
    if (header.Rf64) {
      // "ds64" comes first: the 64-bit RIFF size, then the data size and sample count.
      uint8_t ds64[16];
      if (!read(start + 12, ds64, 16) || std::memcmp(ds64, "ds64", 4) != 0 || XCore::LE32(ds64 + 4) < 8) return -1;
      size = int64_t(XCore::LE64(ds64 + 8) & ((uint64_t(1) << 62) - 1));
    }
    if (size < 4) return -1;
    const int64_t end = start + 8 + size;
    // The format must be told before the samples: "fmt " before "data".
    bool format = false, data = false;
    auto visit = [&](const TRiffChunk& chunk) {
      format = format || (chunk.Is("fmt ") && chunk.Size >= 16);
      data = chunk.Is("data");
      return !data;
    };
    if (WalkRiffChunks(read, start + 12, end, 1024, visit, StopTest(search)) < 0 || !format || !data) return -1;
    return end - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatWAV::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
