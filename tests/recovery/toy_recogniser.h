// A toy format that lives only in the tests, to show what a new file type takes: "TOY!", a 32-bit
// little-endian body length, the body, then "END!".
#pragma once

#include <cstring>

#include "io/byte_search.h"
#include "recovery/recogniser_reads.h"
#include "recovery/recognisers.h"

namespace QuRecognisers {

class TXDRScanFormatToy : public XDR::TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatToy, XDR::TXDRScanFormat)
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override {
    uint8_t head[8], tail[4];
    if (!XDR::ReadStrict(search, head, 8, start) || std::memcmp(head, "TOY!", 4) != 0) return -1;
    const int64_t length = int64_t(head[4]) | int64_t(head[5]) << 8 | int64_t(head[6]) << 16 | int64_t(head[7]) << 24;
    if (!XDR::ReadStrict(search, tail, 4, start + 8 + length) || std::memcmp(tail, "END!", 4) != 0) return -1;
    return start + 8 + length + 3;
  }
  bool Check(XCore::TXSearch& search, int64_t start) override { return FindEnd(search, start) >= 0; }
};

}  // namespace QuRecognisers
