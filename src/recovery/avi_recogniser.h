// The AVI recogniser: a RIFF file of form "AVI ", as long as its RIFF size says.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatAVI : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatAVI, TXDRScanFormat)
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
