// The WAV recogniser: RIFF "WAVE" and RF64 (its form for files over 4 GiB, sized by a "ds64"
// chunk), with a "fmt " chunk before the data.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatWAV : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatWAV, TXDRScanFormat)
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
