// JPEG decoding for pictures. See jpeg_decoder.h.
#include "recovery/jpeg_decoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "recovery/jpeg_segments.h"
#include "recovery/recogniser_reads.h"
#include "recovery/recognisers.h"

namespace XDR {

namespace {

// What the decoder will have to do, from the markers: the frame's size and sampling, whether it
// keeps every coefficient (progressive, multi-scan, lossless, hierarchical), and how many scans
// the data holds.
struct TJpegSurvey {
  bool frame = false;
  bool fullBuffer = false;
  int width = 0, height = 0;
  int64_t blocks = 0;  // 8x8 blocks of all components, padded to whole MCUs
  int scans = 0;
};

TJpegSurvey SurveyJpeg(const uint8_t* d, size_t n) {
  TJpegSurvey s;
  int frameComponents = 0;
  bool broken = false;
  auto read = [d, n](int64_t at, uint8_t* buf, int count) {
    if (at < 0 || size_t(at) >= n) return false;
    const size_t k = std::min(size_t(count), n - size_t(at));
    std::memcpy(buf, d + at, k);
    std::memset(buf + k, 0, size_t(count) - k);
    return true;
  };
  auto visit = [&](const TJpegSegment& segment) {
    const size_t len = size_t(segment.Length);
    if (size_t(segment.Pos) + 2 + len > n) return false;
    const uint8_t m = segment.Marker;
    const uint8_t* seg = d + segment.Pos + 4;
    const size_t segLen = len - 2;
    const bool isSof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (isSof && !s.frame && segLen >= 6) {
      s.frame = true;
      s.height = (seg[1] << 8) | seg[2];
      s.width = (seg[3] << 8) | seg[4];
      frameComponents = seg[5];
      const bool sequential = m == 0xC0 || m == 0xC1 || m == 0xC9;
      s.fullBuffer = !sequential;
      int hmax = 1, vmax = 1;
      if (segLen < size_t(6 + 3 * frameComponents)) {
        broken = true;
        return false;
      }
      for (int c = 0; c < frameComponents; ++c) {
        hmax = std::max(hmax, seg[6 + 3 * c + 1] >> 4);
        vmax = std::max(vmax, seg[6 + 3 * c + 1] & 15);
      }
      const int64_t mcuW = (int64_t(s.width) + 8 * hmax - 1) / (8 * hmax);
      const int64_t mcuH = (int64_t(s.height) + 8 * vmax - 1) / (8 * vmax);
      for (int c = 0; c < frameComponents; ++c) {
        int hs = std::max(1, seg[6 + 3 * c + 1] >> 4), vs = std::max(1, seg[6 + 3 * c + 1] & 15);
        s.blocks += mcuW * hs * mcuH * vs;
      }
    }
    if (m == 0xDA) {
      if (segLen >= 1 && seg[0] < frameComponents) s.fullBuffer = true;  // not all components in one scan
      ++s.scans;
    }
    return true;
  };
  const int64_t scan = WalkJpegSegments(0, read, visit);
  if (broken) return TJpegSurvey{};
  if (scan < 0) return s;
  size_t p = size_t(scan);
  while (p + 1 < n) {
    // Entropy-coded data: count the further SOS markers until EOI.
    const void* ff = std::memchr(d + p, 0xFF, n - p);
    if (!ff) break;
    p = size_t(static_cast<const uint8_t*>(ff) - d);
    if (p + 1 >= n) break;
    uint8_t m = d[p + 1];
    if (m == 0x00 || m == 0xFF || (m >= 0xD0 && m <= 0xD7)) { ++p; continue; }
    if (m == 0xD9) break;
    if (m == 0xDA) ++s.scans;
    if (p + 4 > n) break;
    size_t len = (size_t(d[p + 2]) << 8) | d[p + 3];
    p += 2 + std::max<size_t>(len, 2);
  }
  return s;
}

// Whether decoding the picture stays within the limits of memory and time.
bool DecodeAllowed(const TJpegSurvey& s, int width, int height) {
  const int64_t pixels = int64_t(width) * height;
  if (pixels > TXDRRecogLimits::MaxPixels) return false;
  int64_t blocks = s.frame ? s.blocks : (pixels / 64 + 1) * 3;  // unknown: assume 4:4:4, 3 components
  bool fullBuffer = !s.frame || s.fullBuffer;
  if (fullBuffer) {
    if (blocks * 128 > TXDRRecogLimits::MaxCoefficientBytes) return false;
    // Each scan of a progressive picture walks the coefficient buffer once.
    if (blocks * std::max(1, s.scans) > int64_t(400'000'000)) return false;
  }
  return true;
}

struct TTjHandle {
  tjhandle h = tjInitDecompress();
  ~TTjHandle() {
    if (h) tjDestroy(h);
  }
};

}  // namespace

bool DecodeJpegFitted(const uint8_t* data, size_t size, QSize box, QImage& image, QSize& fullSize, bool* damaged) {
  image = QImage();
  if (damaged) *damaged = false;
  fullSize = QSize(0, 0);
  if (!data || size < 4 || size > size_t(std::numeric_limits<unsigned long>::max())) return false;
  TTjHandle tj;
  if (!tj.h) return false;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.h, data, static_cast<unsigned long>(size), &w, &h, &subsamp, &colorspace) != 0) return false;
  if (w <= 0 || h <= 0) return false;
  if (!DecodeAllowed(SurveyJpeg(data, size), w, h)) return false;

  const QSize fit = FitPictureSize(QSize(w, h), box);
  // The smallest DCT scale (never above 1/1) whose output still covers the fitted size.
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  int sw = w, sh = h;
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num <= 0 || f.denom <= 0 || f.num > f.denom) continue;
    int fw = TJSCALED(w, f), fh = TJSCALED(h, f);
    if (fw >= fit.width() && fh >= fit.height() && int64_t(fw) * fh < int64_t(sw) * sh) {
      sw = fw;
      sh = fh;
    }
  }

  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  QImage decoded(sw, sh, QImage::Format_RGB32);
  if (decoded.isNull()) return false;
  const int flags = TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE | TJFLAG_LIMITSCANS;
  int rc;
  if (!cmyk) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const int pf = TJPF_BGRX;
#else
    const int pf = TJPF_XRGB;
#endif
    rc = tjDecompress2(tj.h, data, static_cast<unsigned long>(size), decoded.bits(), sw, int(decoded.bytesPerLine()), sh, pf, flags);
  } else {
    std::vector<uint8_t> buf(size_t(sw) * size_t(sh) * 4);
    rc = tjDecompress2(tj.h, data, static_cast<unsigned long>(size), buf.data(), sw, sw * 4, sh, TJPF_CMYK, flags);
    // Adobe writes inverted CMYK, which libjpeg hands back as stored: R = C * K / 255, ...
    for (int y = 0; y < sh; ++y) {
      auto* line = reinterpret_cast<QRgb*>(decoded.scanLine(y));
      const uint8_t* src = buf.data() + size_t(y) * size_t(sw) * 4;
      for (int x = 0; x < sw; ++x, src += 4)
        line[x] = qRgb(src[0] * src[3] / 255, src[1] * src[3] / 255, src[2] * src[3] / 255);
    }
  }
  // A warning (corrupt or missing data) leaves a picture decoded as far as the data went: that is
  // what shows a damaged file as damaged. Only a fatal error gives no picture.
  if (rc != 0 && tjGetErrorCode(tj.h) != TJERR_WARNING) return false;
  if (damaged) *damaged = rc != 0;

  image = decoded.size() == fit ? decoded : decoded.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return false;
  fullSize = QSize(w, h);
  return true;
}

bool DecodeEmbeddedJpeg(XPlatform::TStream& stream, int64_t offset, QSize box, QImage& image, bool& damaged) {
  damaged = false;
  try {
    if (stream.GetSize() <= 0 || offset <= 0) return false;
    std::vector<uint8_t> holder;
    size_t n = 0;
    const uint8_t* bytes = StreamBytes(stream, offset, n, holder);
    QSize full;
    return bytes && n > 0 && DecodeJpegFitted(bytes, n, box, image, full, &damaged);
  } catch (...) {
    image = QImage();
    return false;
  }
}

}  // namespace XDR
