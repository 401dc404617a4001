// The box, chunk, page, frame and header walks of the HEIF, CR3, WebP, WAV, Ogg, FLAC, MP3, AMR,
// transport and program stream and raw (RAF, CRW, X3F) recognisers on hostile bytes, at offset 0 and inside the input: each must
// end, answer -1 or an end at or after its start, keep its kind, and report no negative size.
// QU_FUZZ_FORMAT=.heic (an extension of the table) fuzzes that recogniser alone, so each gets a run of
// its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/byte_search.h"
#include "platform/stream.h"
#include "recovery/amr_recogniser.h"
#include "recovery/cr3_recogniser.h"
#include "recovery/crw_recogniser.h"
#include "recovery/flac_recogniser.h"
#include "recovery/heif_recogniser.h"
#include "recovery/mp3_recogniser.h"
#include "recovery/mpeg_ps_recogniser.h"
#include "recovery/mpeg_ts_recogniser.h"
#include "recovery/ogg_recogniser.h"
#include "recovery/raf_recogniser.h"
#include "recovery/wav_recogniser.h"
#include "recovery/webp_recogniser.h"
#include "recovery/x3f_recogniser.h"

namespace {
using namespace XDR;
std::vector<TXDRScanFormatClass> gClasses;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gClasses = {TXDRScanFormatHEIC::StaticFormatClass(), TXDRScanFormatAVIF::StaticFormatClass(),
              TXDRScanFormatCR3::StaticFormatClass(),  TXDRScanFormatWEBP::StaticFormatClass(),
              TXDRScanFormatWAV::StaticFormatClass(),  TXDRScanFormatOGG::StaticFormatClass(),
              TXDRScanFormatMTS::StaticFormatClass(),  TXDRScanFormatRAF::StaticFormatClass(),
              TXDRScanFormatCRW::StaticFormatClass(),  TXDRScanFormatX3F::StaticFormatClass(),
              TXDRScanFormatFLAC::StaticFormatClass(), TXDRScanFormatMP3::StaticFormatClass(),
              TXDRScanFormatAMR::StaticFormatClass(),  TXDRScanFormatMPG::StaticFormatClass()};
  if (const char* only = std::getenv("QU_FUZZ_FORMAT")) {
    std::erase_if(gClasses, [&](TXDRScanFormatClass cls) { return cls->Extension() != only; });
    if (gClasses.empty()) {
      std::fprintf(stderr, "QU_FUZZ_FORMAT=%s: no recogniser of this fuzz target has that extension\n", only);
      std::exit(2);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  const int64_t start = size > 0 ? data[0] % 16 : 0;
  for (TXDRScanFormatClass cls : gClasses) {
    auto f = cls->Create();
    for (int64_t s : {int64_t(0), start}) {
      XCore::TXSearch search(&stream);
      const int64_t end = f->FindEnd(search, s);
      if (end < -1 || (end >= 0 && end < s)) std::abort();
      if (f->Check(search, s) != (end >= 0)) std::abort();
      if (f->Kind != cls->FormatKind() || !f->ContentClass) std::abort();
      if (f->Width < 0 || f->Height < 0) std::abort();
    }
  }
  return 0;
}
