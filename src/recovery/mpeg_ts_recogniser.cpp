// The MPEG transport stream recogniser.
#include "recovery/mpeg_ts_recogniser.h"

#include <algorithm>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {
constexpr int64_t kPacket = 192;
constexpr int64_t kSyncAt = 4;
constexpr uint8_t kSync = 0x47;
constexpr int64_t kFirstPackets = 4;       // all of them must be good
constexpr int64_t kPacketsPerRead = 341;   // 64 KiB at a time
}  // namespace

int64_t TXDRScanFormatMTS::FindEnd(TXSearch& search, int64_t start) {
  try {
    // Whole 192-byte packets from start to the stream's end; a shorter tail is never counted.
    const int64_t whole = (StreamSize(search) - start) / kPacket;
    if (whole < 1) return -1;
    std::vector<uint8_t> block;
    int64_t good = 0;
    while (good < whole) {
      if (Stopped(search)) return -1;
      const int64_t count = std::min(kPacketsPerRead, whole - good);
      block.resize(size_t(count * kPacket));
      if (!ReadStrict(search, block.data(), int64_t(block.size()), start + good * kPacket)) break;
      int64_t i = 0;
      while (i < count && block[size_t(i * kPacket + kSyncAt)] == kSync) ++i;
      good += i;
      // A bad packet, like a failed read, ends the walk with the packets before it.
      if (i < count) break;
    }
    // When fewer than 4 packets fit, all that fit must be good: whole 2 needs good 2.
    if (good < std::min(kFirstPackets, whole)) return -1;
    // The answer is inclusive: start 0 with 10 good packets ends at 1919.
    return start + good * kPacket - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMTS::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
