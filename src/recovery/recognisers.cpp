// The format recognisers. See recognisers.h.
#include "recovery/recognisers.h"

#include <turbojpeg.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "core/application.h"
#include "core/error_records.h"
#include "formats/stored_data.h"
#include "io/block_intervals.h"
#include "io/byte_search.h"
#include "io/card_streams.h"

namespace XDR {

using XCore::TXSearch;
using XPlatform::TMemoryStream;
using XPlatform::TSeekOrigin;

// =================================================================================================
// Reading through a search
// =================================================================================================

namespace {

int64_t StreamSize(TXSearch& s) { return s.Stream ? s.Stream->GetSize() : 0; }

// The application is shutting down or the search's worker was told to stop.
bool Stopped(TXSearch& s) { return XCore::XIsShuttingDown() || s.IsTerminated(); }

// The guarded ReadAt: false only when offset lies at or past the end; bytes the
// stream does not give read as zeros.
bool ReadLoose(TXSearch& s, void* buffer, int32_t count, int64_t offset) {
  std::memset(buffer, 0, size_t(std::max(count, 0)));
  return s.Stream && offset >= 0 && XCore::ReadAt(*s.Stream, buffer, count, offset);
}

// count bytes at offset, all of them inside the stream (a structure must lie inside the file);
// read in pieces that do not cross 64 KiB boundaries, as the search reads.
bool ReadStrict(TXSearch& s, void* buffer, int64_t count, int64_t offset) {
  if (count > 0) std::memset(buffer, 0, size_t(count));
  if (!s.Stream || offset < 0 || count < 0 || offset > StreamSize(s) - count) return false;
  auto* p = static_cast<uint8_t*>(buffer);
  for (int64_t done = 0; done < count;) {
    const int64_t at = offset + done;
    const int32_t n = int32_t(std::min<int64_t>(count - done, 65536 - at % 65536));
    if (!XCore::ReadAt(*s.Stream, p + done, n, at)) return false;
    done += n;
  }
  return true;
}

// Appends count bytes from offset to the search's copy stream, when it has one (what a stream
// does not give is left out).
void CopyRange(TXSearch& s, int64_t offset, int64_t count) {
  if (!s.CopyStream || !s.Stream || count <= 0 || offset < 0) return;
  count = std::min(count, StreamSize(s) - offset);
  std::vector<uint8_t> buf;
  for (int64_t done = 0; done < count;) {
    const int32_t n = int32_t(std::min<int64_t>(count - done, 65536));
    buf.resize(size_t(n));
    if (!ReadLoose(s, buf.data(), n, offset + done)) return;
    s.CopyStream->WriteBuffer(buf.data(), n);
    done += n;
  }
}

}  // namespace

// =================================================================================================
// Class table
// =================================================================================================

namespace {
template <class T>
std::unique_ptr<TXDRScanFormat> Make() {
  return std::make_unique<T>();
}
}  // namespace

#define XDR_CLASS_REC(Name, KindValue, Ext)                                               \
  TXDRScanFormatClass Name::StaticFormatClass() {                                         \
    static constexpr TXDRScanFormatClassRec rec(#Name, KindValue, Ext, &Make<Name>);      \
    return &rec;                                                                          \
  }

// The base class answers kind 0 and no extension; it is never in the table.
TXDRScanFormatClass TXDRScanFormat::StaticFormatClass() {
  static constexpr TXDRScanFormatClassRec rec("TXDRScanFormat", 0, "", &Make<TXDRScanFormat>);
  return &rec;
}
XDR_CLASS_REC(TXDRScanFormatJPG, fkJPG, ".jpg")
XDR_CLASS_REC(TXDRScanFormatTIF, fkTIF, ".tif")
XDR_CLASS_REC(TXDRScanFormatDNG, fkDNG, ".dng")
XDR_CLASS_REC(TXDRScanFormatCR2, fkCR2, ".cr2")
XDR_CLASS_REC(TXDRScanFormatNEF, fkNEF, ".nef")
XDR_CLASS_REC(TXDRScanFormatORF, fkORF, ".orf")
XDR_CLASS_REC(TXDRScanFormatPEF, fkPEF, ".pef")
XDR_CLASS_REC(TXDRScanFormatARW, fkARW, ".arw")
XDR_CLASS_REC(TXDRScanFormatARWTIF, fkARWTIF, ".arw")
XDR_CLASS_REC(TXDRScanFormatSRF, fkSRF, ".srf")
XDR_CLASS_REC(TXDRScanFormatSR2, fkSR2, ".sr2")
XDR_CLASS_REC(TXDRScanFormatRAW, fkRAW, ".raw")
XDR_CLASS_REC(TXDRScanFormatMRW, fkMRW, ".mrw")
XDR_CLASS_REC(TXDRScanFormatRW2, fkRW2, ".rw2")
XDR_CLASS_REC(TXDRScanFormatAVI, fkAVI, ".avi")
XDR_CLASS_REC(TXDRScanFormatMOV, fkMOV, ".mov")
XDR_CLASS_REC(TXDRScanFormatMP4, fkMP4, ".mp4")
#undef XDR_CLASS_REC

namespace {
const std::array<TXDRScanFormatClass, FormatKindCount>& ClassTable() {
  static const std::array<TXDRScanFormatClass, FormatKindCount> table = {
      TXDRScanFormatJPG::StaticFormatClass(),    TXDRScanFormatTIF::StaticFormatClass(),
      TXDRScanFormatDNG::StaticFormatClass(),    TXDRScanFormatCR2::StaticFormatClass(),
      TXDRScanFormatNEF::StaticFormatClass(),    TXDRScanFormatORF::StaticFormatClass(),
      TXDRScanFormatPEF::StaticFormatClass(),    TXDRScanFormatARW::StaticFormatClass(),
      TXDRScanFormatARWTIF::StaticFormatClass(), TXDRScanFormatSRF::StaticFormatClass(),
      TXDRScanFormatSR2::StaticFormatClass(),    TXDRScanFormatRAW::StaticFormatClass(),
      TXDRScanFormatMRW::StaticFormatClass(),    TXDRScanFormatRW2::StaticFormatClass(),
      TXDRScanFormatAVI::StaticFormatClass(),    TXDRScanFormatMOV::StaticFormatClass(),
      TXDRScanFormatMP4::StaticFormatClass(),
  };
  return table;
}
}  // namespace

TXDRScanFormatClass FormatClassOfKind(int kind) {
  if (kind < 0 || kind >= FormatKindCount) return TXDRScanFormatJPG::StaticFormatClass();
  return ClassTable()[size_t(kind)];
}

TXDRScanFormatClass FormatClassOfExtension(const std::string& extension) {
  const std::string ext = XCore::XLowerCase(extension);
  for (TXDRScanFormatClass cls : ClassTable())
    if (cls->Extension() == ext) return cls;
  return nullptr;
}

// =================================================================================================
// Fitting
// =================================================================================================

namespace {
// round(num / den) to nearest, halves to even; num >= 0, den > 0.
int64_t RoundHalfEven(int64_t num, int64_t den) {
  int64_t q = num / den, r = num % den;
  if (2 * r > den || (2 * r == den && (q & 1))) ++q;
  return q;
}
}  // namespace

QSize FitPictureSize(QSize picture, QSize box) {
  const int64_t w = picture.width(), h = picture.height();
  const int64_t bw = box.width(), bh = box.height();
  if (w <= 0 || h <= 0 || (w <= bw && h <= bh)) return picture;
  int64_t fw = bw, fh = RoundHalfEven(bw * h, w);
  if (fh > bh) {
    fh = bh;
    fw = RoundHalfEven(w * bh, h);
  }
  return QSize(int(fw), int(fh));
}

// =================================================================================================
// Base class
// =================================================================================================

bool TXDRScanFormat::MakePicture(QSize, QSize&, TStream&, QImage&) { return true; }
int64_t TXDRScanFormat::FindEnd(TXSearch&, int64_t) { return -1; }
bool TXDRScanFormat::Check(TXSearch&, int64_t) { return true; }

bool TXDRScanFormat::CheckStream(TStream& stream, int64_t start) {
  TXSearch search(&stream);
  return Check(search, start);
}

int64_t TXDRScanFormat::FindEndStream(TStream& stream, int64_t start) {
  TXSearch search(&stream);
  return FindEnd(search, start);
}

bool TXDRScanFormat::CheckBlocks(TStream& diskStream, const XCore::TXBlocks& blocks) {
  try {
    XCore::TXBlockStream stream(&diskStream, blocks);
    TXSearch search(&stream);
    search.Terminated = [] { return XCore::XIsShuttingDown(); };
    return Check(search, 0);
  } catch (...) {
    return false;
  }
}

bool TXDRScanFormat::LoadThumbnail(QSize& size, QImage& target, const XCore::TXBlocks& blocks, TStream& diskStream) {
  return LoadPicture(ThumbnailSize, size, target, blocks, diskStream);
}

bool TXDRScanFormat::LoadPreview(QSize& size, QImage& target, const XCore::TXBlocks& blocks, TStream& diskStream) {
  return LoadPicture(PreviewSize, size, target, blocks, diskStream);
}

namespace {
bool StorePicture(bool drawn, const QImage& image, XCore::TXImageObject& target) {
  target.Clear();
  if (!drawn) return false;
  if (image.isNull()) return true;  // nothing to draw (formats without pictures)
  return target.AssignImage(image, XCore::kGraphicBitmap);
}
}  // namespace

bool TXDRScanFormat::MakePicture(QSize box, QSize& size, TStream& stream, XCore::TXImageObject& target) {
  QImage image;
  return StorePicture(MakePicture(box, size, stream, image), image, target);
}

bool TXDRScanFormat::LoadThumbnail(QSize& size, XCore::TXImageObject& target, const XCore::TXBlocks& blocks, TStream& diskStream) {
  QImage image;
  return StorePicture(LoadPicture(ThumbnailSize, size, image, blocks, diskStream), image, target);
}

bool TXDRScanFormat::LoadPreview(QSize& size, XCore::TXImageObject& target, const XCore::TXBlocks& blocks, TStream& diskStream) {
  QImage image;
  return StorePicture(LoadPicture(PreviewSize, size, image, blocks, diskStream), image, target);
}

bool TXDRScanFormat::LoadPicture(QSize box, QSize& size, QImage& target, const XCore::TXBlocks& blocks, TStream& diskStream) {
  size = QSize(0, 0);
  target = QImage();
  if (!CanPreview()) return true;
  try {
    // A file too large to hold gets no picture (a damaged entry can claim up to 4 GiB).
    if (blocks.TotalSize > TXDRRecogLimits::MaxPictureFileBytes) return false;
    TMemoryStream memory;
    memory.Bytes().reserve(size_t(std::max<int64_t>(0, blocks.TotalSize)));
    if (!blocks.CopyTo(diskStream, memory)) return false;
    memory.SetPosition(0);
    return MakePicture(box, size, memory, target);
  } catch (...) {
    target = QImage();
    XCore::XCheckError();
    return false;
  }
}

// =================================================================================================
// JPEG decoding (TurboJPEG 2.1 API)
// =================================================================================================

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
  size_t p = 2;
  bool inHeader = true;
  int frameComponents = 0;
  while (p + 1 < n) {
    if (inHeader) {
      // Segment chain up to the first SOS (fill bytes FF FF ... allowed).
      if (d[p] != 0xFF) return s;
      uint8_t m = d[p + 1];
      if (m == 0xFF) { ++p; continue; }
      if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) { p += 2; continue; }
      if (m == 0xD9) return s;
      if (p + 4 > n) return s;
      size_t len = (size_t(d[p + 2]) << 8) | d[p + 3];
      if (len < 2 || p + 2 + len > n) return s;
      const uint8_t* seg = d + p + 4;
      size_t segLen = len - 2;
      bool isSof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
      if (isSof && !s.frame && segLen >= 6) {
        s.frame = true;
        s.height = (seg[1] << 8) | seg[2];
        s.width = (seg[3] << 8) | seg[4];
        frameComponents = seg[5];
        bool sequential = m == 0xC0 || m == 0xC1 || m == 0xC9;
        s.fullBuffer = !sequential;
        int hmax = 1, vmax = 1;
        if (segLen < size_t(6 + 3 * frameComponents)) return TJpegSurvey{};
        for (int c = 0; c < frameComponents; ++c) {
          hmax = std::max(hmax, seg[6 + 3 * c + 1] >> 4);
          vmax = std::max(vmax, seg[6 + 3 * c + 1] & 15);
        }
        int64_t mcuW = (int64_t(s.width) + 8 * hmax - 1) / (8 * hmax);
        int64_t mcuH = (int64_t(s.height) + 8 * vmax - 1) / (8 * vmax);
        for (int c = 0; c < frameComponents; ++c) {
          int hs = std::max(1, seg[6 + 3 * c + 1] >> 4), vs = std::max(1, seg[6 + 3 * c + 1] & 15);
          s.blocks += mcuW * hs * mcuH * vs;
        }
      }
      if (m == 0xDA) {
        if (segLen >= 1 && seg[0] < frameComponents) s.fullBuffer = true;  // not all components in one scan
        ++s.scans;
        inHeader = false;
      }
      p += 2 + len;
      continue;
    }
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

bool DecodeJpegFitted(const uint8_t* data, size_t size, QSize box, QImage& image, QSize& fullSize) {
  image = QImage();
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

  image = decoded.size() == fit ? decoded : decoded.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return false;
  fullSize = QSize(w, h);
  return true;
}

namespace {
// The stream's bytes from offset on, without a copy when it is a memory stream.
const uint8_t* StreamBytes(TStream& stream, int64_t offset, size_t& size, std::vector<uint8_t>& holder) {
  size = 0;
  int64_t total = stream.GetSize();
  if (offset < 0 || offset >= total) return nullptr;
  if (auto* m = dynamic_cast<TMemoryStream*>(&stream)) {
    size = size_t(total - offset);
    return m->Memory() + offset;
  }
  if (total - offset > TXDRRecogLimits::MaxPictureFileBytes) return nullptr;
  holder.resize(size_t(total - offset));
  stream.SetPosition(offset);
  stream.ReadBuffer(holder.data(), int64_t(holder.size()));
  size = holder.size();
  return holder.data();
}
}  // namespace

// =================================================================================================
// JPEG recogniser
// =================================================================================================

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

// =================================================================================================
// TIFF walk
// =================================================================================================

namespace {

uint32_t TiffTypeSize(uint32_t type) {
  static const uint32_t sizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < 14 ? sizes[type] : 0;
}

// Where a tag's values lie: count elements of elemSize bytes at pos (relative to S). Values that
// fit into the entry (size x count < 5) lie inside it.
struct TTiffArray {
  bool present = false;
  bool inlineValues = false;
  uint32_t count = 0;
  uint32_t elemSize = 4;  // 2: 16-bit elements; anything else is read as 32-bit
  int64_t pos = 0;
};

class TTiffWalk {
public:
  TTiffWalk(TXSearch& r, int64_t S, uint8_t& kind, int64_t& jpegOffset)
      : R(r), S(S), Kind(kind), JpegOffset(jpegOffset) {}

  int64_t Run();

private:
  struct TFail {};  // a failed read or cancellation ends the whole walk with -1

  TXSearch& R;
  const int64_t S;
  uint8_t& Kind;
  int64_t& JpegOffset;

  bool BigEndian = false;
  std::string Make, Model;
  uint32_t ExifIfd = 0, GpsIfd = 0, InteropIfd = 0;
  uint32_t LastJpegInterchange = 0;
  bool HasSpecialSubIfd = false;
  uint32_t SpecialSubIfd = 0;
  bool StripOffsetsSeen = false;
  uint32_t LastInlineStripByteCount = 0;
  int IfdsParsed = 0;
  int64_t Reads = 0;

  void Guard() {
    if (Stopped(R)) throw TFail{};
  }
  void Spend(int64_t n) {
    Reads += n;
    if (Reads > TXDRRecogLimits::MaxTiffReads) throw TFail{};
  }
  // count bytes at S + offset, all inside the file; else the walk fails (code 39).
  void Read(void* buf, int64_t count, int64_t offset) {
    Guard();
    if (offset < 0 || count < 0 || !ReadStrict(R, buf, count, S + offset)) {
      XCore::XSetError(XCore::errReadPastEnd);
      throw TFail{};
    }
  }
  uint32_t U16(const uint8_t* p) const { return BigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p); }
  uint32_t U32(const uint8_t* p) const { return BigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p); }
  uint32_t Elem(const uint8_t* p, uint32_t size) const {
    return size == 2 ? U16(p) : size == 1 ? p[0] : U32(p);
  }

  TTiffArray ArrayOf(const uint8_t* entry, int64_t entryPos) const {
    TTiffArray a;
    a.present = true;
    uint32_t type = U16(entry + 2);
    uint32_t size = TiffTypeSize(type);
    a.count = U32(entry + 4);
    a.elemSize = size == 2 ? 2 : size == 1 ? 1 : 4;
    a.inlineValues = uint64_t(size) * a.count < 5;
    a.pos = a.inlineValues ? entryPos + 8 : int64_t(U32(entry + 8));
    return a;
  }
  // Element k of an array (k < count).
  uint32_t ElemAt(const TTiffArray& a, uint32_t k) {
    uint8_t b[4] = {0, 0, 0, 0};
    Spend(1);
    Read(b, a.elemSize == 2 ? 2 : a.elemSize == 1 ? 1 : 4, a.pos + int64_t(k) * ElemBytes(a));
    return Elem(b, ElemBytes(a));
  }
  static uint32_t ElemBytes(const TTiffArray& a) { return a.elemSize == 2 ? 2 : a.elemSize == 1 ? 1 : 4; }
  // Reads elements [first, first + n) of an array into out, in one go.
  void ReadElems(const TTiffArray& a, uint32_t first, uint32_t n, std::vector<uint32_t>& out) {
    const uint32_t eb = ElemBytes(a);
    out.resize(n);
    if (n == 0) return;
    Spend(n);
    std::vector<uint8_t> raw(size_t(n) * eb);
    Read(raw.data(), int64_t(raw.size()), a.pos + int64_t(first) * eb);
    for (uint32_t i = 0; i < n; ++i) out[i] = Elem(raw.data() + size_t(i) * eb, eb);
  }
  std::string Text(const uint8_t* entry, int64_t entryPos, int64_t& end) {
    uint32_t count = U32(entry + 4);
    bool inl = count < 5;
    int64_t pos = inl ? entryPos + 8 : int64_t(U32(entry + 8));
    uint32_t n = std::min<uint32_t>(count, 256);
    std::string t(n, '\0');
    if (n) Read(t.data(), n, pos);
    for (char& c : t)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!inl) end = std::max(end, pos + int64_t(count));
    return t;
  }
  // end = max(end, offset + count) over offset/count pairs.
  void Extents(const TTiffArray& offs, const TTiffArray& counts, int64_t& end) {
    if (!offs.present || offs.count == 0) return;
    const uint32_t nCounts = counts.present ? counts.count : 0;
    std::vector<uint32_t> o, c;
    const uint32_t chunk = 16384;
    for (uint32_t first = 0; first < offs.count; first += chunk) {
      Guard();
      uint32_t n = std::min(chunk, offs.count - first);
      ReadElems(offs, first, n, o);
      uint32_t nc = first < nCounts ? std::min(n, nCounts - first) : 0;
      ReadElems(counts, first, nc, c);
      for (uint32_t i = 0; i < n; ++i)
        if (o[i] != 0) end = std::max(end, int64_t(o[i]) + (i < nc ? int64_t(c[i]) : 0));
    }
  }

  void ParseIfd(uint32_t O, int depth, uint32_t& next, int64_t& end);
};

void TTiffWalk::ParseIfd(uint32_t O, int depth, uint32_t& next, int64_t& end) {
  Guard();
  if (++IfdsParsed > TXDRRecogLimits::MaxIfds) throw TFail{};
  uint8_t nb[2];
  Read(nb, 2, O);
  const uint32_t N = U16(nb);
  Spend(N);
  std::vector<uint8_t> entries(size_t(N) * 12);
  if (N) Read(entries.data(), int64_t(entries.size()), int64_t(O) + 2);
  end = std::max(end, int64_t(O) + 2 + 12 * int64_t(N) + 4);

  TTiffArray stripOffs, stripCounts, jpegOffs, jpegCounts, tileOffs, tileCounts;
  std::vector<uint32_t> subIfds;
  for (uint32_t i = 0; i < N; ++i) {
    const uint8_t* e = entries.data() + size_t(i) * 12;
    const int64_t ePos = int64_t(O) + 2 + 12 * int64_t(i);
    const uint32_t tag = U16(e), type = U16(e + 2), count = U32(e + 4), value = U32(e + 8);
    const uint32_t size = TiffTypeSize(type);
    const bool fits = uint64_t(size) * count < 5;
    switch (tag) {
      case 271: Make = Text(e, ePos, end); break;
      case 272: Model = Text(e, ePos, end); break;
      case 273:
      case 513: {
        TTiffArray a = ArrayOf(e, ePos);
        if (tag == 273) {
          stripOffs = a;
          StripOffsetsSeen = true;
        } else {
          jpegOffs = a;
        }
        if (a.count > 0) {
          uint32_t firstValue = ElemAt(a, 0);
          if (JpegOffset == 0) JpegOffset = firstValue;
          if (tag == 513) LastJpegInterchange = firstValue;
        }
        if (!a.inlineValues) end = std::max(end, a.pos + int64_t(a.count) * ElemBytes(a));
        break;
      }
      case 279:
      case 514: {
        TTiffArray a = ArrayOf(e, ePos);
        if (tag == 279) {
          stripCounts = a;
          if (a.inlineValues && a.count > 0) {
            uint32_t v = ElemAt(a, 0);
            if (v != 0) LastInlineStripByteCount = v;
          }
        } else {
          jpegCounts = a;
        }
        if (!a.inlineValues) end = std::max(end, a.pos + int64_t(a.count) * ElemBytes(a));
        break;
      }
      case 324:
      case 325: {
        TTiffArray a = ArrayOf(e, ePos);
        (tag == 324 ? tileOffs : tileCounts) = a;
        if (!a.inlineValues) end = std::max(end, a.pos + int64_t(a.count) * ElemBytes(a));
        break;
      }
      case 330: {
        if (Model.find("DSLR-A100") != std::string::npos) {
          HasSpecialSubIfd = true;
          SpecialSubIfd = value;
          break;
        }
        TTiffArray a = ArrayOf(e, ePos);
        if (count == 1) {
          subIfds.push_back(a.inlineValues ? ElemAt(a, 0) : value);
        } else if (count > 1) {
          TTiffArray b = a;
          b.inlineValues = false;
          b.elemSize = 4;
          b.pos = value;
          uint32_t n = std::min<uint32_t>(count, TXDRRecogLimits::MaxIfds);
          std::vector<uint32_t> v;
          ReadElems(b, 0, n, v);
          subIfds.insert(subIfds.end(), v.begin(), v.end());
          end = std::max(end, int64_t(value) + 4 * int64_t(count));
        }
        break;
      }
      case 34665: ExifIfd = fits && size == 2 ? U16(e + 8) : value; break;
      case 34853: GpsIfd = fits && size == 2 ? U16(e + 8) : value; break;
      case 40965: InteropIfd = fits && size == 2 ? U16(e + 8) : value; break;
      case 50706: Kind = fkDNG; break;
      default:
        if (!fits) end = std::max(end, int64_t(value) + int64_t(size) * count + (type == 2 ? 1 : 0));
        break;
    }
    Guard();
  }
  uint8_t nx[4];
  Read(nx, 4, int64_t(O) + 2 + 12 * int64_t(N));
  next = U32(nx);

  Extents(stripOffs, stripCounts, end);
  Extents(jpegOffs, jpegCounts, end);
  Extents(tileOffs, tileCounts, end);

  if (depth < TXDRRecogLimits::MaxSubIfdDepth) {
    for (uint32_t sub : subIfds) {
      uint32_t ignored = 0;
      int64_t subEnd = 0;
      ParseIfd(sub, depth + 1, ignored, subEnd);
      end = std::max(end, subEnd);
    }
  }
}

int64_t TTiffWalk::Run() {
  Kind = fkTIF;
  JpegOffset = 0;
  int64_t E = 0;
  uint8_t bom[2];
  if (!ReadStrict(R, bom, 2, S)) return -1;
  if (bom[0] == 'I' && bom[1] == 'I') BigEndian = false;
  else if (bom[0] == 'M' && bom[1] == 'M') BigEndian = true;
  else return -1;
  try {
    uint8_t b4[4];
    Read(b4, 4, 4);
    uint32_t ifd = U32(b4);
    // Main chain; an offset met again ends it.
    std::set<uint32_t> seen;
    for (;;) {
      if (!seen.insert(ifd).second) break;
      uint32_t next = 0;
      int64_t end = 0;
      ParseIfd(ifd, 0, next, end);
      E = std::max(E, end);
      if (next == 0) break;
      ifd = next;
    }
    // Maker detection.
    if (Kind == fkTIF) {
      if (Make.find("NIKON") != std::string::npos) Kind = fkNEF;
      else if (Make.find("PENTAX") != std::string::npos) Kind = fkPEF;
      else if (Make.find("CANON") != std::string::npos) Kind = fkCR2;
      else if (Make.find("SONY") != std::string::npos) {
        if (Model.find("DSLR-A") != std::string::npos) Kind = fkARWTIF;
        else if (Model.find("DSC-R1") != std::string::npos) Kind = fkSR2;
        else if (!StripOffsetsSeen && LastInlineStripByteCount != 0) Kind = fkSRF;
      }
    }
    // EXIF, GPS and interoperability directories, in this order, one IFD each.
    for (uint32_t* which : {&ExifIfd, &GpsIfd, &InteropIfd}) {
      if (*which == 0) continue;
      uint32_t next = 0;
      int64_t end = 0;
      ParseIfd(*which, 0, next, end);
      E = std::max(E, end);
    }
    if (HasSpecialSubIfd) {
      Kind = fkARW;
      if (E < int64_t(SpecialSubIfd)) E = 20'534'752;
    }
    if (!StripOffsetsSeen && LastInlineStripByteCount != 0) E += LastInlineStripByteCount;
    if (Kind == fkTIF || Kind == fkDNG) JpegOffset = 0;
    else if (Kind == fkNEF || Kind == fkPEF) JpegOffset = LastJpegInterchange;
    if (Stopped(R)) {
      JpegOffset = 0;
      return -1;
    }
    return E > 0 ? S + E - 1 : -1;
  } catch (TFail&) {
    JpegOffset = 0;
    return -1;
  }
}

}  // namespace

int64_t TXDRScanFormatTIF::FindEnd(TXSearch& r, int64_t start) {
  try {
    TTiffWalk walk(r, start, Kind, JpegOffset);
    return walk.Run();
  } catch (...) {
    JpegOffset = 0;
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatTIF::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

bool TXDRScanFormatTIF::MakePicture(QSize box, QSize& size, TStream& stream, QImage& image) {
  try {
    if (stream.GetSize() <= 0 || JpegOffset <= 0) return false;
    std::vector<uint8_t> holder;
    size_t n = 0;
    const uint8_t* d = StreamBytes(stream, JpegOffset, n, holder);
    if (!d || n == 0) return false;
    QSize full;
    return DecodeJpegFitted(d, n, box, image, full);  // the picture size out stays (0, 0)
  } catch (...) {
    image = QImage();
    return false;
  }
}

// =================================================================================================
// MRW, AVI, QuickTime/MP4
// =================================================================================================

int64_t TXDRScanFormatMRW::FindEnd(TXSearch& r, int64_t S) {
  try {
    static const uint8_t mrm[4] = {0x00, 'M', 'R', 'M'};
    if (!r.MatchAt(mrm, 4, S)) return -1;
    uint8_t b[4] = {0, 0, 0, 0};
    if (!ReadStrict(r, b, 4, S + 4)) return -1;
    const uint32_t L = qFromBigEndian<quint32>(b);
    uint8_t a[2] = {0, 0}, c[2] = {0, 0}, d = 0;
    uint32_t A = ReadStrict(r, a, 2, S + 24) ? qFromBigEndian<quint16>(a) : 0;
    uint32_t B = ReadStrict(r, c, 2, S + 26) ? qFromBigEndian<quint16>(c) : 0;
    if (A == 0 || B == 0) return -1;
    if (!ReadStrict(r, &d, 1, S + 32)) d = 0;
    Width = int32_t(A);
    Height = int32_t(B);
    const uint32_t P = A * B;
    const uint32_t H = P / 2;
    const int64_t R = d == 16 ? 4 * int64_t(H) : 3 * int64_t(H);
    if (int64_t(L) + R < 1) return -1;  // an end before the start
    return S + int64_t(L) + R - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMRW::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

int64_t TXDRScanFormatAVI::FindEnd(TXSearch& r, int64_t S) {
  try {
    static const uint8_t riff[4] = {'R', 'I', 'F', 'F'}, avi[4] = {'A', 'V', 'I', ' '};
    if (!r.MatchAt(riff, 4, S) || !r.MatchAt(avi, 4, S + 8)) return -1;
    uint8_t b[4];
    if (!ReadStrict(r, b, 4, S + 4)) return -1;
    const uint32_t Z = qFromLittleEndian<quint32>(b);
    if (Z == 0) return -1;
    return S + int64_t(Z) + 7;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatAVI::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

namespace {
// Reads the atom at S + P: its size (0 ends the walk) and, for an "ftyp" atom, whether its brands
// mention "mp4".
int64_t ReadAtom(TXSearch& r, int64_t S, int64_t P, bool& mp4) {
  uint8_t h[8] = {0};
  bool ok = ReadStrict(r, h, 8, S + P);
  uint64_t size = qFromBigEndian<quint32>(h);
  int64_t header = 8;
  if (ok && size == 1) {
    uint8_t b[8] = {0};
    ok = ReadStrict(r, b, 8, S + P + 8);
    size = qFromBigEndian<quint64>(b);
    header = 16;
  }
  if (!ok) return 0;  // the type is empty: the walk ends before this atom
  static const char* const known[] = {"ftyp", "skip", "mdat", "moov", "free", "uuid"};
  bool isKnown = false;
  for (const char* k : known)
    if (std::memcmp(h + 4, k, 4) == 0) isKnown = true;
  if (!isKnown) return 0;
  // An atom smaller than its own header, or one whose size cannot be an offset, ends the walk.
  if (size < uint64_t(header) || size > (uint64_t(1) << 62)) return 0;
  if (std::memcmp(h + 4, "ftyp", 4) == 0 && size > 8) {
    int64_t n = std::min<int64_t>(int64_t(size) - 8, 4096);
    std::string text(size_t(n), '\0');
    if (ReadLoose(r, text.data(), int32_t(n), S + P + 8) && text.find("mp4") != std::string::npos) mp4 = true;
  }
  return int64_t(size);
}
}  // namespace

int64_t TXDRScanFormatMOV::FindEnd(TXSearch& r, int64_t S) {
  try {
    Kind = fkMOV;
    static const uint8_t heads[4][8] = {
        {0, 0, 0, 0x18, 'f', 't', 'y', 'p'},
        {0, 0, 0, 0x20, 'f', 't', 'y', 'p'},
        {0, 0, 0, 0x1C, 'f', 't', 'y', 'p'},
        {0, 0, 1, 0x18, 's', 'k', 'i', 'p'},
    };
    bool match = false;
    for (auto& h : heads)
      if (r.MatchAt(h, 8, S)) match = true;
    if (!match) return -1;
    int64_t P = 0;
    for (int atoms = 0;; ++atoms) {
      if (Stopped(r)) return -1;
      if (atoms >= TXDRRecogLimits::MaxAtoms) return -1;
      bool mp4 = false;
      int64_t size = ReadAtom(r, S, P, mp4);
      if (mp4) Kind = fkMP4;
      if (size == 0) break;
      P += size;
    }
    return S + P - 1;
  } catch (...) {
    XCore::XCheckError();
    return -1;
  }
}

bool TXDRScanFormatMOV::Check(TXSearch& r, int64_t start) { return FindEnd(r, start) >= 0; }

}  // namespace XDR
