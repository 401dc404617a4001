// The AMR recogniser (.amr, .awb): "#!AMR\n" (narrow band) or "#!AMR-WB\n" (wide band), then speech
// frames whose first byte gives their size. The file ends with the last whole frame.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatAMR : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatAMR, TXDRScanFormat)
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
