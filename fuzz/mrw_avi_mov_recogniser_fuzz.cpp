// The MRW, AVI and QuickTime/MP4 recognisers on hostile bytes, at offset 0 and at an offset inside
// the input: declared sizes up to 64 bits, atoms smaller than their header, chains of atoms.
#include <cstdint>
#include <cstdlib>

#include "io/byte_search.h"
#include "platform/stream.h"
#include "recovery/recognisers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  const int64_t start = size > 0 ? data[0] % 16 : 0;
  for (int kind : {XDR::fkMRW, XDR::fkAVI, XDR::fkMOV, XDR::fkMP4, XDR::fkRW2}) {
    auto f = XDR::FormatClassOfKind(kind)->Create();
    for (int64_t s : {int64_t(0), start}) {
      XCore::TXSearch search(&stream);
      const int64_t end = f->FindEnd(search, s);
      if (end < -1) std::abort();
      if (f->Check(search, s) != (kind == XDR::fkRW2 || end >= 0)) std::abort();
      if (end >= 0 && end < s) std::abort();
      if ((kind == XDR::fkMOV || kind == XDR::fkMP4) && end >= 0 && f->Kind != XDR::fkMOV && f->Kind != XDR::fkMP4)
        std::abort();
    }
  }
  return 0;
}
