// The JPEG recogniser: the marker walk up to the start of scan, and pictures.
#include "recovery/jpeg_recogniser.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/application.h"
#include "core/error_records.h"
#include "io/byte_search.h"
#include "recovery/jpeg_decoder.h"
#include "recovery/jpeg_segments.h"
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {
// The header walk through the search; with a copy stream, the header's bytes are copied too. The
// first frame header gives the picture's size.
int64_t JpegMarkerWalk(TXSearch& r, int64_t S, int32_t& width, int32_t& height) {
  // How far the header has been copied; starting at S makes the first visit copy SOI and any fill
  // bytes before the first segment.
  int64_t copied = S;
  bool frame = false;
  auto read = [&r](int64_t at, uint8_t* buf, int n) { return ReadLoose(r, buf, n, at); };
  auto visit = [&](const TJpegSegment& seg) {
    const int64_t end = seg.Pos + 2 + seg.Length;
    // Each visit copies from where the last copy stopped up to this segment's end, so fill bytes
    // between segments go along too.
    CopyRange(r, copied, end - copied);
    copied = end;
    const uint8_t m = seg.Marker;
    // Frame headers are C0 to CF except DHT (C4), C8 and DAC (CC); a length of at least 8 keeps
    // precision, height and width inside the segment.
    if (!frame && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && seg.Length >= 8) {
      uint8_t f[5];
      // f[0] is the precision; height and width follow big-endian, e.g. f[1], f[2] = 01 E0 gives
      // height 480.
      if (ReadLoose(r, f, 5, seg.Pos + 4)) {
        frame = true;
        height = (f[1] << 8) | f[2];
        width = (f[3] << 8) | f[4];
      }
    }
    // Returning false when stopped makes the walk answer -1.
    return !Stopped(r);
  };
  width = height = 0;
  const int64_t scan = WalkJpegSegments(S, read, visit);
  // A failed walk must not leave a size read from a frame header before the failure.
  if (scan < 0) width = height = 0;
  return scan;
}
}  // namespace

// Succeeds when the marker walk reaches the end of the first start-of-scan segment; any exception
// is recorded and counts as no JPEG.
bool TXDRScanFormatJPG::Check(TXSearch& r, int64_t start) {
  try {
    return JpegMarkerWalk(r, start, Width, Height) >= 0;
  } catch (...) {
    XCore::XCheckError();
    return false;
  }
}

int64_t TXDRScanFormatJPG::FindEnd(TXSearch& r, int64_t start) {
  try {
    int64_t from = JpegMarkerWalk(r, start, Width, Height);
    if (from < 0) return -1;
    static const uint8_t eoi[2] = {0xFF, 0xD9};
    // The EOI search starts after the SOS segment; at + 1 is the offset of the D9 byte, the file's
    // last byte.
    int64_t at = r.Find(eoi, 2, from, StreamSize(r));
    if (at > start) return at + 1;
    return -1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatJPG::MakePicture(QSize box, QSize& size, TStream& stream, QImage& image) {
  // Cleared first so a failed decode never reports a damage flag left from an earlier picture.
  PictureDamaged = false;
  try {
    std::vector<uint8_t> holder;
    size_t n = 0;
    const uint8_t* d = StreamBytes(stream, 0, n, holder);
    if (!d || n == 0) return false;
    QSize full;
    if (!DecodeJpegFitted(d, n, box, image, full, &PictureDamaged)) return false;
    size = full;
    return true;
  } catch (...) {
    image = QImage();
    return false;
  }
}

}  // namespace XDR
