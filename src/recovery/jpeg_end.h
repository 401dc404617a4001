// Where a JPEG ends, found by decoding its entropy-coded data whole with libjpeg. A search for
// FF D9 would also stop at an embedded thumbnail's end, and damaged or foreign data after a
// fragment boundary would pass unnoticed; a clean decode up to the EOI marker does not.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>

#include "platform/stream.h"

namespace XDR {

struct TXJpegDecodeEnd {
  // Bytes from the start through the EOI marker; -1 when the data did not decode clean to it.
  int64_t End = -1;
  // How far the data were taken in before the first fault (or the end): the decode is clean up
  // to about here. 0 when not even the header reads.
  int64_t CleanBytes = 0;
  // The header read and described a picture the decoder takes (a frame and a scan).
  bool HeaderRead = false;
  int32_t Width = 0, Height = 0;
  // With a picture box asked for and a clean decode: the picture fitted into the box
  // (FitPictureSize), drawn by the same decode. Null where 1/8 scale is smaller than that (a
  // small picture), for CMYK, and for any failed decode.
  QImage Picture;
};

// Decodes the JPEG at start of stream, reading at most maxBytes; stopped (answered true now and
// then) ends the decode as a failure. The picture is decoded at 1/8 scale to grey: every
// coefficient is still entropy-decoded, but little else is done. headerOnly: stop once the
// header up to the first scan has been read (End stays -1; CleanBytes is the header's end).
// pictureBox: also draw Picture, in colour, so that the file needs no second decode for its
// thumbnail. Never raises.
TXJpegDecodeEnd XDecodeJpegEnd(XPlatform::TStream& stream, int64_t start, int64_t maxBytes,
                               const std::function<bool()>& stopped = {}, bool headerOnly = false,
                               QSize pictureBox = {});

}  // namespace XDR
