// The WebP recogniser: a RIFF file of form "WEBP" whose first chunk is a VP8, VP8L or VP8X one.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatWEBP : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatWEBP, TXDRScanFormat)
  // The chunks must reach the end the RIFF size gives; the size comes from the first chunk.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
