// The decoders of found files' pictures on hostile bytes: HEIF through libheif, raw previews
// (TIFF directories, RAF, CR3 boxes, JPEG headers), video frames through FFmpeg, and the date
// taken. The first byte picks the decoder (else the content does); every answer must stay within
// the box, and a date must be one.
#include <QImage>

#include <cstdint>
#include <cstdlib>

#include "platform/stream.h"
#include "recovery/date_taken.h"
#include "recovery/heif_thumbnail.h"
#include "recovery/picture_decoders.h"
#include "recovery/raw_preview.h"
#include "recovery/recognisers.h"
#include "recovery/video_frame.h"

namespace {
void CheckFits(const QImage& image) {
  if (!image.isNull() && (image.width() > 72 || image.height() > 72 || image.format() != QImage::Format_RGB32)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  XPlatform::TMemoryStream file;
  file.WriteBuffer(data + 1, int64_t(size - 1));
  file.SetPosition(0);
  QImage image;
  QSize full;
  bool damaged = false;
  switch (data[0] % 5) {
    case 0: XDR::XDecodeRawPreview(file, XDR::ThumbnailSize, image, full, damaged); break;
    case 1: XDR::XDecodeHeifFitted(file, XDR::ThumbnailSize, image, full); break;
    case 2: XDR::XDecodeVideoFrameFitted(file, XDR::ThumbnailSize, image, full); break;
    case 3: {
      const auto date = XDR::XReadDateTaken(file);
      if (date && (*date < XPlatform::EncodeDateTime(1900, 1, 1) || *date > XPlatform::EncodeDateTime(4200, 1, 1)))
        std::abort();
      break;
    }
    default: {
      XDR::TXDrawnPicture picture;
      XDR::XDrawPicture(nullptr, ".bin", file, XDR::ThumbnailSize, picture);
      image = picture.Image;
    }
  }
  CheckFits(image);
  return 0;
}
