// The recogniser base and the table of recogniser classes. See recognisers.h.
#include "recovery/recognisers.h"

#include <algorithm>
#include <array>

#include "core/application.h"
#include "core/error_records.h"
#include "core/text_helpers.h"
#include "formats/stored_data.h"
#include "io/block_intervals.h"
#include "io/byte_search.h"
#include "io/card_streams.h"
#include "recovery/file_type_table.h"
#include "recovery/found_files.h"

namespace XDR {

using XCore::TXSearch;
using XPlatform::TMemoryStream;

// =================================================================================================
// Class records and lookups
// =================================================================================================

// The base class answers kind 0 and no extension; it is never in the table.
TXDRScanFormatClass TXDRScanFormat::StaticFormatClass() {
  static constexpr TXDRScanFormatClassRec rec("TXDRScanFormat", &detail::MakeFormat<TXDRScanFormat>);
  return &rec;
}

// A linear search of the table; a class absent from it answers 0, the same kind as the table's
// first class.
uint8_t TXDRScanFormatClassRec::FormatKind() const {
  const auto& classes = FormatClasses();
  const auto it = std::find(classes.begin(), classes.end(), this);
  return it == classes.end() ? 0 : uint8_t(it - classes.begin());
}

std::string TXDRScanFormatClassRec::Extension() const {
  // The first row whose factory returns this very record gives the extension, so a class named by
  // several rows answers the earliest one.
  for (const TXDRFileTypeRow& row : FileTypeRows())
    if (row.Format && row.Format() == this) return row.Extension;
  return {};
}

int FormatKindCount() { return int(FormatClasses().size()); }

TXDRScanFormatClass FormatClassOfKind(int kind) {
  const auto& classes = FormatClasses();
  // A kind outside the table falls back to the first class rather than null.
  if (kind < 0 || kind >= int(classes.size())) return classes.front();
  return classes[size_t(kind)];
}

TXDRScanFormatClass FormatClassOfExtension(const std::string& extension) {
  // The extension is put in the table's spelling first, then matched against each row in order.
  const std::string ext = TXDRFileTypes::TableExtension(extension);
  for (const TXDRFileTypeRow& row : FileTypeRows())
    if (row.Format && ext == row.Extension) return row.Format();
  return nullptr;
}

// =================================================================================================
// Fitting
// =================================================================================================

namespace {
// round(num / den) to nearest, halves to even; num >= 0, den > 0.
int64_t RoundHalfEven(int64_t num, int64_t den) {
  // Example: 7 / 2 gives q 3, r 1; 2r equals den and q is odd, so 4. 5 / 2 gives q 2, r 1, and q
  // is even, so 2.
  int64_t q = num / den, r = num % den;
  if (2 * r > den || (2 * r == den && (q & 1))) ++q;
  return q;
}
}  // namespace

QSize FitPictureSize(QSize picture, QSize box) {
  const int64_t w = picture.width(), h = picture.height();
  const int64_t bw = box.width(), bh = box.height();
  // A picture that already fits, or has a side of zero or less, comes back unchanged.
  if (w <= 0 || h <= 0 || (w <= bw && h <= bh)) return picture;
  // Width is fitted first: 1000 x 500 into 600 x 600 gives 600 x round(300000 / 1000) = 600 x 300.
  // For 500 x 1000 into 72 x 72, height 144 is too tall, so height 72 and width round(36000 /
  // 1000) = 36.
  int64_t fw = bw, fh = RoundHalfEven(bw * h, w);
  if (fh > bh) {
    fh = bh;
    fw = RoundHalfEven(w * bh, h);
  }
  // A very long, thin picture keeps one pixel of its short side rather than none.
  return QSize(int(std::max<int64_t>(fw, 1)), int(std::max<int64_t>(fh, 1)));
}

// =================================================================================================
// Base class
// =================================================================================================

bool TXDRScanFormat::MakePicture(QSize, QSize&, TStream&, QImage&) { return true; }
int64_t TXDRScanFormat::FindEnd(TXSearch&, int64_t) { return -1; }
bool TXDRScanFormat::Check(TXSearch&, int64_t) { return true; }

bool TXDRScanFormat::CheckStream(TStream& stream, int64_t start) {
  // The search gets no stop test, so the walk is not cut short by a worker.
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
    // Only application shutdown stops this walk; no worker's stop request reaches it.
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
  // The target is cleared first, so a failed draw leaves no earlier picture behind; drawn with a
  // null image is still success, with an empty target.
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

bool TXDRScanFormat::CopyForPicture(const XCore::TXBlocks& blocks, TStream& diskStream, TMemoryStream& memory) {
  // A file too large to hold gets no picture (a damaged entry can claim up to 4 GiB).
  if (blocks.TotalSize > TXDRRecogLimits::MaxPictureFileBytes) return false;
  // Reserved up front so the copy does not regrow the buffer; a negative total reserves nothing.
  memory.Bytes().reserve(size_t(std::max<int64_t>(0, blocks.TotalSize)));
  if (!blocks.CopyTo(diskStream, memory)) return false;
  // MakePicture reads the whole file from offset 0, so the position goes back there after the
  // copy.
  memory.SetPosition(0);
  return true;
}

bool TXDRScanFormat::LoadPicture(QSize box, QSize& size, QImage& target, const XCore::TXBlocks& blocks, TStream& diskStream) {
  size = QSize(0, 0);
  target = QImage();
  // Formats that draw nothing succeed with an empty picture and copy no bytes.
  if (!CanPreview()) return true;
  try {
    TMemoryStream memory;
    if (!CopyForPicture(blocks, diskStream, memory)) return false;
    return MakePicture(box, size, memory, target);
  } catch (...) {
    // A partly drawn image is dropped and the error is recorded, so callers see only false.
    target = QImage();
    XCore::XCheckError();
    return false;
  }
}

}  // namespace XDR
