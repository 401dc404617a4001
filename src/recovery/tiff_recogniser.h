// The TIFF recogniser and the camera raws built on it. One walk serves them all: whichever class
// the extension picked, the walk tells the maker's raw from the content (ContentClass).
#pragma once

#include "recovery/recognisers.h"

namespace XDR {

class TXDRScanFormatTIF : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatTIF, TXDRScanFormat)
  bool CanPreview() const override { return true; }
  using TXDRScanFormat::MakePicture;
  bool MakePicture(QSize box, QSize& size, TStream& stream, QImage& target) override;
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;

  // Offset from the start of the file of the embedded JPEG used for pictures; 0 = none. Set by
  // FindEnd (and so by Check).
  int64_t JpegOffset = 0;

protected:
  explicit TXDRScanFormatTIF(TXDRScanFormatClass cls) : TXDRScanFormat(cls) {}
};

#define XDR_DECLARE_TIF_KIND(Name) \
  class Name : public TXDRScanFormatTIF { XDR_FORMAT_CLASS(Name, TXDRScanFormatTIF) };
XDR_DECLARE_TIF_KIND(TXDRScanFormatDNG)
XDR_DECLARE_TIF_KIND(TXDRScanFormatCR2)
XDR_DECLARE_TIF_KIND(TXDRScanFormatNEF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatORF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatPEF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatARW)
XDR_DECLARE_TIF_KIND(TXDRScanFormatARWTIF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatSRF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatSR2)
XDR_DECLARE_TIF_KIND(TXDRScanFormatRAW)
XDR_DECLARE_TIF_KIND(TXDRScanFormatNRW)
XDR_DECLARE_TIF_KIND(TXDRScanFormatSRW)
#undef XDR_DECLARE_TIF_KIND

// Panasonic's RW2 has no check of its own: Check true, FindEnd -1.
class TXDRScanFormatRW2 : public TXDRScanFormat {
  XDR_FORMAT_CLASS(TXDRScanFormatRW2, TXDRScanFormat)
};

}  // namespace XDR
