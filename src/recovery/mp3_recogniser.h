// The MPEG audio recogniser (.mp3, .mp2): an optional ID3v2 tag, then frames whose headers give
// their lengths, walked one after another; an APE tag and an ID3v1 tag may follow the last frame.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatMP3 : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatMP3, TXDRScanFormat)
  // Without an ID3v2 tag the first frames must agree with one another (version, layer, rate), as
  // a few bytes of any data can look like one frame header.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
