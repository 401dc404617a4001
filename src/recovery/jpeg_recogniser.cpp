// The JPEG recogniser: the marker walk up to the start of scan, and pictures.
#include "recovery/recognisers.h"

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
// The header walk through the search; with a copy stream, the header's bytes are copied too.
int64_t JpegMarkerWalk(TXSearch& r, int64_t S) {
  int64_t copied = S;
  auto read = [&r](int64_t at, uint8_t* buf, int n) { return ReadLoose(r, buf, n, at); };
  auto visit = [&r, &copied](const TJpegSegment& seg) {
    const int64_t end = seg.Pos + 2 + seg.Length;
    CopyRange(r, copied, end - copied);
    copied = end;
    return !Stopped(r);
  };
  return WalkJpegSegments(S, read, visit);
}
}  // namespace

bool TXDRScanFormatJPG::Check(TXSearch& r, int64_t start) {
  try {
    return JpegMarkerWalk(r, start) >= 0;
  } catch (...) {
    XCore::XCheckError();
    return false;
  }
}

int64_t TXDRScanFormatJPG::FindEnd(TXSearch& r, int64_t start) {
  try {
    int64_t from = JpegMarkerWalk(r, start);
    if (from < 0) return -1;
    static const uint8_t eoi[2] = {0xFF, 0xD9};
    int64_t at = r.Find(eoi, 2, from, StreamSize(r));
    if (at > start) return at + 1;
    return -1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatJPG::MakePicture(QSize box, QSize& size, TStream& stream, QImage& image) {
  try {
    std::vector<uint8_t> holder;
    size_t n = 0;
    const uint8_t* d = StreamBytes(stream, 0, n, holder);
    if (!d || n == 0) return false;
    QSize full;
    if (!DecodeJpegFitted(d, n, box, image, full)) return false;
    size = full;
    return true;
  } catch (...) {
    image = QImage();
    return false;
  }
}

}  // namespace XDR
