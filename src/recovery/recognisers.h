// The format recognisers.
//
// A found file is a list of disk intervals and a name. The recogniser of its format (chosen by
// the extension through the file-type table) answers whether a file of that format really begins
// there (Check / FindEnd, a walk of the format's own structure through a TXSearch) and draws its
// thumbnail or preview (LoadThumbnail / LoadPreview -> MakePicture). Recognisers never raise to
// their callers; every outside byte is treated as hostile: truncated structures, lengths pointing
// past the end, loops in IFD chains and huge picture sizes all end in false / -1, in bounded time
// and memory.
//
// Each format has its own file (jpeg_recogniser, tiff_recogniser, quicktime_recogniser, ...) and
// one row in file_type_table.cpp; the kind number is the class's position in that table.
//
// Pictures: JPEG data are decoded with TurboJPEG at the smallest DCT scale whose output still
// covers the fitted size (the full entropy pass always runs, so damaged data shows as damaged),
// then scaled smoothly to the fitted size (FitPictureSize: never enlarged, halves to even).
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace XCore {
class TXSearch;
class TXBlocks;
class TXImageObject;
}  // namespace XCore

namespace XDR {

using XPlatform::TStream;

// The number of recogniser classes in the file-type table; kinds run from 0 to this - 1.
int FormatKindCount();

inline constexpr QSize ThumbnailSize{72, 72};
inline constexpr QSize PreviewSize{600, 600};

class TXDRScanFormat;

// A recogniser class reference: the class operations FormatKind and Extension, and a factory.
// Kind and extension come from the file-type table: the class's position among its recogniser
// classes, and the extension of the first row naming it.
class TXDRScanFormatClassRec {
public:
  using TFactory = std::unique_ptr<TXDRScanFormat> (*)();
  constexpr TXDRScanFormatClassRec(const char* name, TFactory f) : FName(name), FFactory(f) {}
  const char* ClassName() const { return FName; }
  uint8_t FormatKind() const;    // 0 for a class not in the table
  std::string Extension() const;  // with its dot, lower case; empty for a class not in the table
  std::unique_ptr<TXDRScanFormat> Create() const { return FFactory(); }

private:
  const char* FName;
  TFactory FFactory;
};
using TXDRScanFormatClass = const TXDRScanFormatClassRec*;

// The class of a kind; any number outside the table gives the JPEG class (the first row).
TXDRScanFormatClass FormatClassOfKind(int kind);
// Takes the table's spelling of the extension (".jpeg" -> ".jpg", any case) and answers the
// recogniser of the first row with that extension; null when none. ".arw" therefore gives
// TXDRScanFormatARW, never ARWTIF.
TXDRScanFormatClass FormatClassOfExtension(const std::string& extension);

namespace detail {
template <class T>
std::unique_ptr<TXDRScanFormat> MakeFormat() {
  return std::make_unique<T>();
}
}  // namespace detail

// Inside a recogniser class: its class record, FormatClass and the constructor that sets Kind.
#define XDR_FORMAT_CLASS(Name, Base)                                                           \
public:                                                                                         \
  Name() : Base(StaticFormatClass()) {}                                                         \
  static XDR::TXDRScanFormatClass StaticFormatClass() {                                         \
    static constexpr XDR::TXDRScanFormatClassRec rec(#Name, &XDR::detail::MakeFormat<Name>);    \
    return &rec;                                                                                \
  }                                                                                             \
  XDR::TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }

// Fits a picture of w x h into a box: kept when either side is <= 0 or it already fits (never
// enlarged); else width = BW and height = round(BW * H / W), and when that is taller than the box,
// height = BH and width = round(W * BH / H). Rounding to nearest, halves to even; no side below 1.
// The recognisers' pictures and the wizard's list cells both fit with it.
QSize FitPictureSize(QSize picture, QSize box);

// Limits that keep hostile files from taking unbounded memory or time.
struct TXDRRecogLimits {
  // LoadThumbnail/LoadPreview copy at most this many bytes of a file into memory; a larger file
  // gets no picture (false).
  static constexpr int64_t MaxPictureFileBytes = int64_t(256) << 20;
  // A JPEG whose decoder would have to keep every coefficient (progressive, multi-scan or
  // lossless) is refused above this coefficient memory; a single-scan one above MaxPixels.
  static constexpr int64_t MaxCoefficientBytes = int64_t(384) << 20;
  static constexpr int64_t MaxPixels = int64_t(1) << 28;  // 16384 x 16384
  // The TIFF walk parses at most this many directories and reads at most this many entries and
  // array elements in all; beyond that the file is refused.
  static constexpr int MaxIfds = 512;
  static constexpr int64_t MaxTiffReads = 4'000'000;
  static constexpr int MaxSubIfdDepth = 4;
  // The box and chunk walks read at most this many boxes, chunks or pages.
  static constexpr int MaxAtoms = 100'000;
};

// Recogniser base. Kind is set on construction to the class's FormatKind.
//
// Pictures are drawn into a QImage; the TXImageObject forms store that picture as a "TBitmap".
class TXDRScanFormat {
public:
  TXDRScanFormat() = default;
  virtual ~TXDRScanFormat() = default;
  TXDRScanFormat(const TXDRScanFormat&) = delete;
  TXDRScanFormat& operator=(const TXDRScanFormat&) = delete;

  uint8_t Kind = 0;
  // The format the content shows, which FindEnd may tell more finely than the extension did (a
  // TIFF's maker, an MP4 brand in a ".mov"); the class itself until then. FindEnd never changes Kind.
  TXDRScanFormatClass ContentClass = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  // Set by FindEnd (and so by Check): the structure is whole, but the data it points at is not
  // where it says (a chunk or strip outside the file's data, or not beginning as it must). A deleted
  // file's clusters were then not the free ones from its first on: restored, never as complete.
  bool DataMisplaced = false;
  // The last MakePicture drew the picture from data that did not decode whole (cut short or
  // corrupt): it shows as far as it goes.
  bool PictureDamaged = false;

  static TXDRScanFormatClass StaticFormatClass();
  virtual TXDRScanFormatClass FormatClass() const { return StaticFormatClass(); }
  uint8_t FormatKind() const { return FormatClass()->FormatKind(); }
  std::string Extension() const { return FormatClass()->Extension(); }

  virtual bool CanPreview() const { return false; }
  // box: the box to fit into; size (out): the picture size the recogniser reports; stream: the
  // whole file from offset 0; target: receives the picture (32-bit RGB of the fitted size).
  // Base: true, does nothing.
  virtual bool MakePicture(QSize box, QSize& size, TStream& stream, QImage& target);
  bool MakePicture(QSize box, QSize& size, TStream& stream, XCore::TXImageObject& target);
  // Offset of the file's last byte, or -1. Base: -1.
  virtual int64_t FindEnd(XCore::TXSearch& search, int64_t start);
  // Whether the format's structure is intact from start. Base: true.
  virtual bool Check(XCore::TXSearch& search, int64_t start);

  // Check / FindEnd on a search over a plain stream that is never stopped (tools, fuzzers).
  bool CheckStream(TStream& stream, int64_t start = 0);
  int64_t FindEndStream(TStream& stream, int64_t start = 0);

  // Check at offset 0 of a block stream over diskStream and blocks, with a search that is never
  // stopped by a worker. Any exception gives false.
  bool CheckBlocks(TStream& diskStream, const XCore::TXBlocks& blocks);
  // Size := (0, 0); target cleared. CanPreview false: true and nothing else. Else the file's
  // bytes are copied into memory (CopyTo) and MakePicture runs on them with a box of 72 x 72
  // (thumbnail) or 600 x 600 (preview); the answer is its result, or the failed copy's false.
  bool LoadThumbnail(QSize& size, QImage& target, const XCore::TXBlocks& blocks, TStream& diskStream);
  bool LoadPreview(QSize& size, QImage& target, const XCore::TXBlocks& blocks, TStream& diskStream);
  bool LoadPicture(QSize box, QSize& size, QImage& target, const XCore::TXBlocks& blocks, TStream& diskStream);
  // The file's bytes, copied into memory for MakePicture; false when it is too large to hold or
  // cannot be copied.
  static bool CopyForPicture(const XCore::TXBlocks& blocks, TStream& diskStream, XPlatform::TMemoryStream& memory);
  bool LoadThumbnail(QSize& size, XCore::TXImageObject& target, const XCore::TXBlocks& blocks, TStream& diskStream);
  bool LoadPreview(QSize& size, XCore::TXImageObject& target, const XCore::TXBlocks& blocks, TStream& diskStream);

protected:
  explicit TXDRScanFormat(TXDRScanFormatClass cls) : Kind(cls->FormatKind()), ContentClass(cls) {}
};

}  // namespace XDR
