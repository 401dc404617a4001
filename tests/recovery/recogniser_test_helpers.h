// Check and FindEnd of a recogniser on bytes in memory, for the recogniser tests.
#pragma once

#include <cstdint>

#include "../fixtures/media/media_fixtures.h"
#include "platform/stream.h"
#include "recovery/recognisers.h"

namespace QuRecognisers {

inline int64_t EndOf(XDR::TXDRScanFormat& f, const QuMedia::Bytes& b, int64_t start = 0) {
  XPlatform::TBytesStream s(b.data(), b.size());
  return f.FindEndStream(s, start);
}

inline bool CheckOf(XDR::TXDRScanFormat& f, const QuMedia::Bytes& b, int64_t start = 0) {
  XPlatform::TBytesStream s(b.data(), b.size());
  return f.CheckStream(s, start);
}

}  // namespace QuRecognisers
