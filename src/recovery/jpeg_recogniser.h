// The JPEG recogniser: the marker walk up to the start of scan; the frame header gives the size.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatJPG : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatJPG, TXDRScanFormat)
  bool CanPreview() const override { return true; }
  using TXDRScanFormat::MakePicture;
  bool MakePicture(QSize box, QSize& size, TStream& stream, QImage& target) override;
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

}  // namespace XDR
