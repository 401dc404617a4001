// The TIFF walk on hostile bytes: directory chains with loops, arrays and texts pointing past the
// end, recursive sub-directories. The walk must end (bounded reads), and the JPEG offset it sets
// must point inside the file; the embedded picture is then decoded as the thumbnail would be.
#include <QImage>

#include <cstdint>
#include <cstdlib>

#include "io/byte_search.h"
#include "platform/stream.h"
#include "recovery/tiff_recogniser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  XDR::TXDRScanFormatTIF tif;
  XCore::TXSearch search(&stream);
  const int64_t end = tif.FindEnd(search, 0);
  if (end < 0 && tif.JpegOffset != 0) std::abort();
  if (tif.Kind != tif.FormatKind() || !tif.ContentClass) std::abort();
  if (end >= 0 && tif.JpegOffset > 0 && tif.JpegOffset < int64_t(size)) {
    XPlatform::TMemoryStream memory;
    memory.WriteBuffer(data, int64_t(size));
    QImage img;
    QSize full(7, 7);
    if (tif.MakePicture(XDR::ThumbnailSize, full, memory, img) && (img.isNull() || img.width() > 72 || img.height() > 72))
      std::abort();
    if (full != QSize(7, 7)) std::abort();  // the raw kinds report no picture size
  }
  return 0;
}
