// The MRW, AVI and QuickTime/MP4 recognisers on hostile bytes, at offset 0 and at an offset inside
// the input: declared sizes up to 64 bits, atoms smaller than their header, chains of atoms.
#include <cstdint>
#include <cstdlib>

#include "io/byte_search.h"
#include "platform/stream.h"
#include "recovery/avi_recogniser.h"
#include "recovery/mrw_recogniser.h"
#include "recovery/quicktime_recogniser.h"
#include "recovery/tiff_recogniser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  const int64_t start = size > 0 ? data[0] % 16 : 0;
  using namespace XDR;
  const TXDRScanFormatClass mov = TXDRScanFormatMOV::StaticFormatClass(), mp4 = TXDRScanFormatMP4::StaticFormatClass(),
                            gp3 = TXDRScanFormat3GP::StaticFormatClass();
  for (TXDRScanFormatClass cls : {TXDRScanFormatMRW::StaticFormatClass(), TXDRScanFormatAVI::StaticFormatClass(), mov, mp4, gp3,
                                  TXDRScanFormatRW2::StaticFormatClass()}) {
    auto f = cls->Create();
    const bool rw2 = cls == TXDRScanFormatRW2::StaticFormatClass();
    for (int64_t s : {int64_t(0), start}) {
      XCore::TXSearch search(&stream);
      const int64_t end = f->FindEnd(search, s);
      if (end < -1) std::abort();
      if (f->Check(search, s) != (rw2 || end >= 0)) std::abort();
      if (end >= 0 && end < s) std::abort();
      if (f->Kind != cls->FormatKind()) std::abort();  // FindEnd never changes the kind
      if ((cls == mov || cls == mp4 || cls == gp3) && f->ContentClass != mov && f->ContentClass != mp4 && f->ContentClass != gp3)
        std::abort();
    }
  }
  return 0;
}
