// The native FLAC recogniser: "fLaC", its metadata blocks (STREAMINFO first), then frames. Frames
// carry no length; each one ends where its CRC-16 comes out right and the next frame's header (with
// its own CRC-8) begins, or where the stream's sample count is reached.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatFLAC : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatFLAC, TXDRScanFormat)
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
