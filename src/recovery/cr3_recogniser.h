// The CR3 recogniser (Canon's raw since 2018): an ISO base media file of brand "crx " whose "moov"
// carries Canon's metadata box (TIFF directories "CMT1" to "CMT4") and whose "mdat" holds the
// previews and the raw data.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatCR3 : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatCR3, TXDRScanFormat)
  // Needs "moov" and "mdat"; the size comes from the first TIFF directory (CMT1) when it has one.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
