// The RAF recogniser (Fuji's raw): a fixed header with the offsets and lengths of the embedded
// JPEG, the metadata records and the sensor data; the JPEG is the picture.
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatRAF : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatRAF, TXDRScanFormat)
  bool CanPreview() const override { return true; }
  using TXDRScanFormat::MakePicture;
  // The embedded JPEG fitted into the box (the size out stays 0 x 0, as for the TIFF raws).
  bool MakePicture(QSize box, QSize& size, TStream& stream, QImage& target) override;
  // The end of the furthest of the three parts; the size from the metadata's full-size record.
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;

  // Set by FindEnd: where the embedded JPEG lies in the file; 0 = none.
  int64_t JpegOffset = 0;
};

}  // namespace XDR
