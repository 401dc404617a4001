// The MPEG transport stream recogniser of AVCHD and Blu-ray files (.mts, .m2ts): 192-byte packets,
// a 4-byte time code before each 188-byte packet, whose first byte is the sync byte 0x47.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatMTS : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatMTS, TXDRScanFormat)
  // The first packets must all carry the sync byte; the file ends with the last whole packet that
  // does.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
