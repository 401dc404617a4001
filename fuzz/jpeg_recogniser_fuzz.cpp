// The JPEG recogniser on hostile bytes: the marker walk (with a copy stream), the end search, and
// the picture (thumbnail and preview boxes). The walk's answers must stay inside the input or be
// -1; a picture is either refused or exactly the fitted size.
#include <QImage>

#include <cstdint>
#include <cstdlib>

#include "io/byte_search.h"
#include "platform/stream.h"
#include "recovery/jpeg_recogniser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  XDR::TXDRScanFormatJPG jpg;
  XPlatform::TMemoryStream copy;
  XCore::TXSearch search(&stream);
  search.CopyStream = &copy;
  const bool ok = jpg.Check(search, 0);
  const int64_t end = jpg.FindEnd(search, 0);
  if (end >= 0 && (!ok || end >= int64_t(size))) std::abort();
  if (end >= 0 && copy.GetSize() == 0) std::abort();

  XPlatform::TMemoryStream memory;
  memory.WriteBuffer(data, int64_t(size));
  for (QSize box : {XDR::ThumbnailSize, XDR::PreviewSize}) {
    QImage img;
    QSize full;
    if (jpg.MakePicture(box, full, memory, img)) {
      if (img.isNull() || img.size() != XDR::FitPictureSize(full, box)) std::abort();
      if (img.format() != QImage::Format_RGB32) std::abort();
    } else if (!img.isNull()) {
      std::abort();
    }
  }
  return 0;
}
