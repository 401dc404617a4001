// The HEIF recognisers: HEIC (HEVC pictures of phones and cameras) and AVIF (AV1 pictures), ISO
// base media files whose "meta" box describes the pictures held in "mdat" (or in the box itself).
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatHEIC : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatHEIC, TXDRScanFormat)
  // The "ftyp" must name a HEIF brand; ContentClass tells HEIC from AVIF by the brands. The size is
  // the primary picture's ("pitm"), from its "ispe" property.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;

protected:
  explicit TXDRScanFormatHEIC(TXDRScanFormatClass cls) : TXDRScanFormat(cls) {}
};

class TXDRScanFormatAVIF : public TXDRScanFormatHEIC {
  XDR_FORMAT_CLASS(TXDRScanFormatAVIF, TXDRScanFormatHEIC)
};

}  // namespace XDR
