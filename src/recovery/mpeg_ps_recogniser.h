// The MPEG program stream recogniser (.mpg, .mpeg, .vob, .mod): pack headers (MPEG-1 or MPEG-2),
// system headers and packets, each with its length, from a pack header at the start to the end
// code or the last whole packet.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatMPG : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatMPG, TXDRScanFormat)
  // Width and Height from the first MPEG video sequence header, when a packet holds one whole.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
