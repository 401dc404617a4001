// The MRW recogniser (Minolta's raw): the MRM header, its block length and the raw size it
// declares.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatMRW : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatMRW, TXDRScanFormat)
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
