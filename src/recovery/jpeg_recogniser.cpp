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
#include "recovery/recogniser_reads.h"

namespace XDR {

using XCore::TXSearch;

namespace {
int64_t JpegMarkerWalk(TXSearch& r, int64_t S) {
  static const uint8_t soi[2] = {0xFF, 0xD8};
  if (!r.MatchAt(soi, 2, S)) return -1;
  CopyRange(r, S, 2);
  int64_t P = 2;
  bool first = true;
  for (;;) {
    uint8_t h[4] = {0, 0, 0, 0};
    if (!ReadLoose(r, h, 4, S + P)) return -1;  // offset beyond the stream
    const uint8_t M = h[1];
    if (h[0] != 0xFF && M == 0) return -1;  // header not taken
    const int64_t L = (int64_t(h[2]) << 8) | h[3];
    const int64_t next = P + 2 + L;
    CopyRange(r, S + P, 4);
    if (L > 2) CopyRange(r, S + P + 4, L - 2);
    // The first segment must be an application segment (E0-EF).
    if (first && (M < 0xE0 || M > 0xEF)) return -1;
    P = next;
    first = false;
    if (Stopped(r)) return -1;
    if (M == 0xDA) return S + P;
  }
}
}  // namespace

int64_t TXDRScanFormatJPG::MarkerWalk(XCore::TXSearch& search, int64_t start) {
  try {
    return JpegMarkerWalk(search, start);
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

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
