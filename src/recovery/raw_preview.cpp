// Pictures of camera raws from their embedded JPEG previews. See raw_preview.h.
#include "recovery/raw_preview.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "recovery/iso_box_list.h"
#include "recovery/jpeg_decoder.h"
#include "recovery/jpeg_segments.h"
#include "recovery/picture_bytes.h"
#include "recovery/recognisers.h"
#include "recovery/tiff_directories.h"

namespace XDR {

namespace {

constexpr int kMaxDirectories = 64;
constexpr int kMaxPreviews = 32;
constexpr int kMaxAttempts = 4;
// JPEG headers looked for in raws without a known layout: in this many bytes from the start.
constexpr int64_t kHeaderSearchBytes = int64_t(64) << 20;

// The frame size of the JPEG at offset; empty when no decodable JPEG header starts there.
QSize JpegFrameSize(TXFileBytes& bytes, int64_t offset, int64_t end) {
  QSize size;
  auto read = [&](int64_t at, uint8_t* buf, int n) {
    if (at >= end) return false;
    std::memset(buf, 0, size_t(n));
    return bytes.Read(at, buf, size_t(std::min<int64_t>(n, end - at)));
  };
  auto visit = [&](const TJpegSegment& s) {
    const uint8_t m = s.Marker;
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      uint8_t f[5];
      if (!read(s.Pos + 4, f, 5)) return false;
      size = QSize((f[3] << 8) | f[4], (f[1] << 8) | f[2]);
    } else if (m >= 0xC3 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      return false;  // lossless or arithmetic: raw data, not a preview
    }
    return true;
  };
  if (WalkJpegSegments(offset, read, visit) < 0 || size.width() <= 0 || size.height() <= 0) return {};
  if (int64_t(size.width()) * size.height() > TXDRRecogLimits::MaxPixels) return {};
  return size;
}

class TPreviewList {
public:
  explicit TPreviewList(TXFileBytes& bytes) : FBytes(bytes) {}
  void Add(int64_t offset, int64_t length) {
    Named = true;
    if (offset <= 0 || offset >= FBytes.Size() || FList.size() >= size_t(kMaxPreviews) || !FSeen.insert(offset).second) return;
    if (length <= 0 || length > FBytes.Size() - offset) length = FBytes.Size() - offset;
    const QSize size = JpegFrameSize(FBytes, offset, offset + length);
    if (!size.isEmpty()) FList.push_back({offset, length, size});
  }
  std::vector<TXJpegPreview> Take() { return std::move(FList); }
  bool Empty() const { return FList.empty(); }
  bool Named = false;   // some directory or box named a preview, whether or not it decodes
  bool Broken = false;  // a directory could not be read

private:
  TXFileBytes& FBytes;
  std::vector<TXJpegPreview> FList;
  std::set<int64_t> FSeen;
};

// Every directory reachable from the first: the chain, SubIFDs and the Exif directory.
void WalkTiff(TXFileBytes& bytes, int64_t base, TPreviewList& out) {
  TXTiffDirectories tiff(bytes, base, bytes.Size());
  if (!tiff.Valid()) {
    out.Broken = true;
    return;
  }
  std::vector<uint32_t> todo{tiff.FirstIfd()};
  std::set<uint32_t> done;
  std::vector<TXTiffEntry> entries;
  while (!todo.empty() && int(done.size()) < kMaxDirectories) {
    const uint32_t at = todo.back();
    todo.pop_back();
    if (at == 0 || !done.insert(at).second) continue;
    uint32_t next = 0;
    if (!tiff.ReadIfd(at, entries, &next)) {
      out.Broken = true;
      continue;
    }
    if (next) todo.push_back(next);
    uint32_t compression = 0, strip = 0, stripLength = 0, jpeg = 0, jpegLength = 0;
    uint32_t stripCount = 0, lastStrip = 0, lastStripLength = 0;
    for (const TXTiffEntry& e : entries) {
      uint32_t v = 0;
      switch (e.Tag) {
        case tiffCompression: tiff.Number(e, 0, compression); break;
        case tiffStripOffsets:
          stripCount = e.Count;
          tiff.Number(e, 0, strip);
          if (e.Count) tiff.Number(e, e.Count - 1, lastStrip);
          break;
        case tiffStripByteCounts:
          tiff.Number(e, 0, stripLength);
          if (e.Count) tiff.Number(e, e.Count - 1, lastStripLength);
          break;
        case tiffJpegOffset: tiff.Number(e, 0, jpeg); break;
        case tiffJpegLength: tiff.Number(e, 0, jpegLength); break;
        case tiffJpgFromRaw:
          if (e.Bytes() > 4) out.Add(e.ValueAt, e.Bytes());
          break;
        case tiffSubIfds:
          for (uint32_t k = 0; k < std::min<uint32_t>(e.Count, 16); ++k)
            if (tiff.Number(e, k, v) || (e.Type == 13 && tiff.Number(TXTiffEntry{e.Tag, 4, e.Count, e.Value, e.ValueAt}, k, v)))
              todo.push_back(v);
          break;
        case tiffExifIfd:
          if (tiff.Number(e, 0, v) || tiff.Number(TXTiffEntry{e.Tag, 4, 1, e.Value, e.ValueAt}, 0, v)) todo.push_back(v);
          break;
        default: break;
      }
    }
    // The picture's last strip ends past the file's end: the file was cut.
    if (lastStrip && base + int64_t(lastStrip) + lastStripLength > bytes.Size()) out.Broken = true;
    if (jpeg) out.Add(base + jpeg, jpegLength);
    // A single strip of JPEG data (old- or new-style compression) is a picture of its own.
    if ((compression == 6 || compression == 7) && stripCount == 1 && strip) out.Add(base + strip, stripLength);
  }
}

// Fuji RAF: the header names the embedded JPEG.
void WalkRaf(TXFileBytes& bytes, TPreviewList& out) {
  uint8_t h[92];
  if (!bytes.Read(0, h, sizeof h) || std::memcmp(h, "FUJIFILMCCD-RAW ", 16) != 0) return;
  out.Add(XBE32(h + 84), XBE32(h + 88));
}

// Canon CR3: THMB inside the Canon box of moov, PRVW inside a top-level uuid box.
void WalkCr3(TXFileBytes& bytes, TPreviewList& out) {
  static const uint8_t canonBox[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                       0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  static const uint8_t previewBox[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                         0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};
  auto jpegIn = [&](const TXIsoBox& box) {
    // The picture follows a few header fields of the box; its SOI marks where.
    uint8_t head[48];
    const int64_t n = std::min<int64_t>(sizeof head, box.End - box.Payload);
    if (n < 3 || !bytes.Read(box.Payload, head, size_t(n))) return;
    for (int64_t i = 0; i + 2 < n; ++i)
      if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) {
        out.Add(box.Payload + i, box.End - box.Payload - i);
        return;
      }
  };
  TXIsoBoxes boxes(bytes);
  for (const TXIsoBox& top : boxes.Children(0, bytes.Size())) {
    if (top.IsUuid(previewBox)) {
      // 8 bytes of its own, then boxes.
      for (const TXIsoBox& b : boxes.Children(top.Payload + 8, top.End))
        if (b.Is("PRVW")) jpegIn(b);
    } else if (top.Is("moov")) {
      for (const TXIsoBox& m : boxes.Children(top.Payload, top.End))
        if (m.IsUuid(canonBox))
          for (const TXIsoBox& b : boxes.Children(m.Payload, m.End))
            if (b.Is("THMB")) jpegIn(b);
    }
  }
}

// Raws of other layouts: JPEG headers in the file's first bytes.
void SearchHeaders(TXFileBytes& bytes, TPreviewList& out) {
  const int64_t end = std::min(bytes.Size(), kHeaderSearchBytes);
  std::vector<uint8_t> chunk;
  constexpr int64_t kChunk = int64_t(1) << 20;
  for (int64_t at = 0; at < end; at += kChunk) {
    const int64_t n = std::min(kChunk + 2, end - at);
    if (!bytes.Read(at, size_t(n), chunk)) return;
    for (int64_t i = 0; i + 2 < n; ++i) {
      const void* ff = std::memchr(chunk.data() + i, 0xFF, size_t(n - 2 - i));
      if (!ff) break;
      i = static_cast<const uint8_t*>(ff) - chunk.data();
      if (chunk[size_t(i) + 1] == 0xD8 && chunk[size_t(i) + 2] == 0xFF) out.Add(at + i, 0);
    }
  }
}

}  // namespace

std::vector<TXJpegPreview> XFindRawPreviews(TXFileBytes& bytes, bool* listsNone) {
  if (listsNone) *listsNone = false;
  TPreviewList list(bytes);
  uint8_t h[12] = {};
  if (!bytes.Read(0, h, sizeof h)) return {};
  if ((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M')) {
    WalkTiff(bytes, 0, list);
    // Every directory read whole and none names a preview: a plain TIFF, not a damaged one.
    if (listsNone) *listsNone = !list.Named && !list.Broken;
  } else if (std::memcmp(h, "FUJIFILM", 8) == 0) WalkRaf(bytes, list);
  else if (std::memcmp(h + 4, "ftypcrx ", 8) == 0) WalkCr3(bytes, list);
  if (list.Empty()) SearchHeaders(bytes, list);
  return list.Take();
}

std::vector<TXJpegPreview> XPreviewsInDrawingOrder(std::vector<TXJpegPreview> previews, QSize box) {
  auto pixels = [](const TXJpegPreview& p) { return int64_t(p.Size.width()) * p.Size.height(); };
  // Fitting it shrinks it (or it is the box's size): nothing is lost against a larger one.
  auto covers = [&](const TXJpegPreview& p) { return p.Size.width() >= box.width() || p.Size.height() >= box.height(); };
  std::stable_sort(previews.begin(), previews.end(), [&](const TXJpegPreview& a, const TXJpegPreview& b) {
    const bool ca = covers(a), cb = covers(b);
    if (ca != cb) return ca;
    return ca ? pixels(a) < pixels(b) : pixels(a) > pixels(b);
  });
  return previews;
}

bool XDecodeRawPreview(XPlatform::TStream& file, QSize box, QImage& image, QSize& previewSize, bool& damaged,
                       bool* noPreview) {
  image = QImage();
  previewSize = QSize(0, 0);
  damaged = false;
  if (noPreview) *noPreview = false;
  try {
    TXFileBytes bytes(file);
    int attempts = 0;
    std::vector<uint8_t> holder;
    const std::vector<TXJpegPreview> previews = XFindRawPreviews(bytes, noPreview);
    for (const TXJpegPreview& p : XPreviewsInDrawingOrder(previews, box)) {
      if (++attempts > kMaxAttempts) break;
      if (p.Length > TXDRRecogLimits::MaxPictureFileBytes) continue;
      const uint8_t* data = bytes.Direct(p.Offset, size_t(p.Length));
      if (!data) {
        if (!bytes.Read(p.Offset, size_t(p.Length), holder)) continue;
        data = holder.data();
      }
      QSize full;
      if (DecodeJpegFitted(data, size_t(p.Length), box, image, full, &damaged)) {
        previewSize = full;
        return true;
      }
    }
  } catch (...) {
  }
  image = QImage();
  return false;
}

}  // namespace XDR
