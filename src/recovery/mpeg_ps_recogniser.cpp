// The MPEG program stream recogniser. Numbers are big-endian.
#include "recovery/mpeg_ps_recogniser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/picture_bytes.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {

constexpr uint8_t kPack = 0xBA, kSystem = 0xBB, kEnd = 0xB9, kFirstStream = 0xBC;
constexpr int64_t kMaxUnits = 100'000'000;

// The length of the pack header at p (16 bytes read), by its marker bits; 0 when they are wrong.
int PackLength(const uint8_t* p) {
  if ((p[4] & 0xC4) == 0x44)  // MPEG-2
    return (p[6] & 4) && (p[8] & 4) && (p[9] & 1) && (p[12] & 3) == 3 ? 14 + (p[13] & 7) : 0;
  if ((p[4] & 0xF1) == 0x21)  // MPEG-1
    return (p[6] & 1) && (p[8] & 1) && (p[9] & 0x80) && (p[11] & 1) ? 12 : 0;
  return 0;
}

// A video sequence header (00 00 01 B3) inside a packet's body: 12 bits of width, 12 of height.
bool SequenceSize(const std::vector<uint8_t>& body, int32_t& width, int32_t& height) {
  static const uint8_t code[4] = {0, 0, 1, 0xB3};
  const auto at = std::search(body.begin(), body.end(), code, code + 4);
  if (body.end() - at < 7) return false;
  const uint8_t* p = &*at + 4;
  width = (p[0] << 4) | (p[1] >> 4);
  height = ((p[1] & 15) << 8) | p[2];
  return width > 0 && height > 0;
}

}  // namespace

int64_t TXDRScanFormatMPG::FindEnd(TXSearch& search, int64_t start) {
  try {
    Width = Height = 0;
    const int64_t size = StreamSize(search);
    int64_t pos = start;
    int64_t packets = 0;
    for (int64_t units = 0;; ++units) {
      if (units > kMaxUnits || Stopped(search)) return -1;
      uint8_t h[16] = {0};
      if (!ReadLoose(search, h, 16, pos) || h[0] != 0 || h[1] != 0 || h[2] != 1) break;
      const uint8_t code = h[3];
      if (units == 0 && code != kPack) return -1;
      int64_t length;
      if (code == kEnd) {
        pos += 4;
        break;
      } else if (code == kPack) {
        length = PackLength(h);
        if (length == 0) break;
      } else if (code == kSystem || code >= kFirstStream) {
        length = 6 + XBE16(h + 4);
        if (length == 6) break;
        if (code != kSystem && (code & 0xF0) == 0xE0 && Width == 0) {
          std::vector<uint8_t> body(size_t(length - 6));
          if (ReadStrict(search, body.data(), int64_t(body.size()), pos + 6)) SequenceSize(body, Width, Height);
        }
      } else {
        break;
      }
      if (pos + length > size) break;  // cut short: the last whole unit ends it
      pos += length;
      packets += code >= kFirstStream ? 1 : 0;
    }
    return packets > 0 ? pos - 1 : -1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMPG::Check(TXSearch& search, int64_t start) { return FindEnd(search, start) >= 0; }

}  // namespace XDR
