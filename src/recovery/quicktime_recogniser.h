// The QuickTime/MP4 recogniser: the leading top-level boxes of known types make the file.
#pragma once

#include "recovery/iso_boxes.h"
#include "recovery/recognisers.h"

namespace XDR {

// Top-level boxes that camera and editor files carry; any other type ends the file.
bool XIsMovieTopLevelBox(const TIsoBox& box);

class TXDRScanFormatMOV : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatMOV, TXDRScanFormat)
  // ContentClass becomes the 3GP class when the major brand is a 3GPP one, else the MP4 class when
  // the "ftyp" brands mention "mp4".
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;

protected:
  explicit TXDRScanFormatMOV(TXDRScanFormatClass cls) : TXDRScanFormat(cls) {}
};

class TXDRScanFormatMP4 : public TXDRScanFormatMOV {
  XDR_FORMAT_CLASS(TXDRScanFormatMP4, TXDRScanFormatMOV)
};

// Phones' 3GPP and 3GPP2 files (.3gp, .3g2).
class TXDRScanFormat3GP : public TXDRScanFormatMOV {
  XDR_FORMAT_CLASS(TXDRScanFormat3GP, TXDRScanFormatMOV)
};

}  // namespace XDR
