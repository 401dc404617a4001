// The Ogg recogniser: Vorbis, Opus, FLAC and Speex sound and Theora video in Ogg pages. Each page
// carries its own CRC; the file ends with the page that ends the last of its streams.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatOGG : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatOGG, TXDRScanFormat)
  // The first page must begin a stream of a known codec; pages follow one another with good CRCs up
  // to the end of every stream begun (or, cut short, to the last good page).
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
