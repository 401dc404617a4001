// The format recognisers.
//
// A found file is a list of disk intervals and a name. The recogniser of its format (chosen by
// the extension) answers whether a file of that format really begins there (Check / FindEnd, a
// walk of the format's own structure through a TXSearch) and draws its thumbnail or preview
// (LoadThumbnail / LoadPreview -> MakePicture). Recognisers never raise to their callers; every
// outside byte is treated as hostile: truncated structures, lengths pointing past the end, loops
// in IFD chains and huge picture sizes all end in false / -1, in bounded time and memory.
//
//   Kind  Class                      Ext    Check/FindEnd
//   0     TXDRScanFormatJPG          .jpg   JPEG marker walk (the frame header gives Width, Height)
//   1-11  TXDRScanFormatTIF and the  .tif   TIFF walk with maker detection
//         raw kinds derived from it  ...
//   12    TXDRScanFormatMRW          .mrw   MRM header
//   13    TXDRScanFormatRW2          .rw2   none: Check true, FindEnd -1
//   14    TXDRScanFormatAVI          .avi   RIFF AVI header
//   15,16 TXDRScanFormatMOV / MP4    .mov   top-level atom walk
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

// Kind numbers; the kind is also the index of the format in the lookup order.
enum TXDRFormatKind : uint8_t {
  fkJPG = 0, fkTIF = 1, fkDNG = 2, fkCR2 = 3, fkNEF = 4, fkORF = 5, fkPEF = 6, fkARW = 7,
  fkARWTIF = 8, fkSRF = 9, fkSR2 = 10, fkRAW = 11, fkMRW = 12, fkRW2 = 13, fkAVI = 14,
  fkMOV = 15, fkMP4 = 16,
};
constexpr int FormatKindCount = 17;

inline constexpr QSize ThumbnailSize{72, 72};
inline constexpr QSize PreviewSize{600, 600};

class TXDRScanFormat;

// A recogniser class reference: the class operations FormatKind and Extension, and a factory.
class TXDRScanFormatClassRec {
public:
  using TFactory = std::unique_ptr<TXDRScanFormat> (*)();
  constexpr TXDRScanFormatClassRec(const char* name, uint8_t kind, const char* ext, TFactory f)
      : FName(name), FKind(kind), FExt(ext), FFactory(f) {}
  const char* ClassName() const { return FName; }
  uint8_t FormatKind() const { return FKind; }
  std::string Extension() const { return FExt; }  // with its dot, lower case
  std::unique_ptr<TXDRScanFormat> Create() const { return FFactory(); }

private:
  const char* FName;
  uint8_t FKind;
  const char* FExt;
  TFactory FFactory;
};
using TXDRScanFormatClass = const TXDRScanFormatClassRec*;

// The class of the table row for kinds 0-16; any other number gives TXDRScanFormatJPG.
TXDRScanFormatClass FormatClassOfKind(int kind);
// Takes the table's spelling of the extension (".jpeg" -> ".jpg", any case) and answers the first
// class (kinds 0 to 16 in order) whose extension equals it; null when none. ".arw" therefore gives TXDRScanFormatARW, never ARWTIF.
TXDRScanFormatClass FormatClassOfExtension(const std::string& extension);

// Fits a picture of w x h into a box: kept when either side is <= 0 or it already fits (never
// enlarged); else width = BW and height = round(BW * H / W), and when that is taller than the box,
// height = BH and width = round(W * BH / H). Rounding to nearest, halves to even.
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
  // The QuickTime walk reads at most this many top-level atoms.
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
  int32_t Width = 0;
  int32_t Height = 0;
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
  explicit TXDRScanFormat(uint8_t kind) : Kind(kind) {}
};

// ---- JPEG ----------------------------------------------------------------------------

class TXDRScanFormatJPG : public TXDRScanFormat {
public:
  TXDRScanFormatJPG() : TXDRScanFormat(fkJPG) {}
  static TXDRScanFormatClass StaticFormatClass();
  TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }
  bool CanPreview() const override { return true; }
  using TXDRScanFormat::MakePicture;
  bool MakePicture(QSize box, QSize& size, TStream& stream, QImage& target) override;
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

// ---- TIFF family ---------------------------------------------------------------------

class TXDRScanFormatTIF : public TXDRScanFormat {
public:
  TXDRScanFormatTIF() : TXDRScanFormat(fkTIF) {}
  static TXDRScanFormatClass StaticFormatClass();
  TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }
  bool CanPreview() const override { return true; }
  using TXDRScanFormat::MakePicture;
  bool MakePicture(QSize box, QSize& size, TStream& stream, QImage& target) override;
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;

  // Offset from the start of the file of the embedded JPEG used for pictures; 0 = none. Set by
  // FindEnd (and so by Check).
  int64_t JpegOffset = 0;

protected:
  explicit TXDRScanFormatTIF(uint8_t kind) : TXDRScanFormat(kind) {}
};

#define XDR_DECLARE_TIF_KIND(Name, KindValue)                                              \
  class Name : public TXDRScanFormatTIF {                                                   \
  public:                                                                                   \
    Name() : TXDRScanFormatTIF(KindValue) {}                                                \
    static TXDRScanFormatClass StaticFormatClass();                                         \
    TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }        \
  };
XDR_DECLARE_TIF_KIND(TXDRScanFormatDNG, fkDNG)
XDR_DECLARE_TIF_KIND(TXDRScanFormatCR2, fkCR2)
XDR_DECLARE_TIF_KIND(TXDRScanFormatNEF, fkNEF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatORF, fkORF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatPEF, fkPEF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatARW, fkARW)
XDR_DECLARE_TIF_KIND(TXDRScanFormatARWTIF, fkARWTIF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatSRF, fkSRF)
XDR_DECLARE_TIF_KIND(TXDRScanFormatSR2, fkSR2)
XDR_DECLARE_TIF_KIND(TXDRScanFormatRAW, fkRAW)
#undef XDR_DECLARE_TIF_KIND

// ---- MRW, RW2, AVI, QuickTime/MP4 ----------------------------------------------------

class TXDRScanFormatMRW : public TXDRScanFormat {
public:
  TXDRScanFormatMRW() : TXDRScanFormat(fkMRW) {}
  static TXDRScanFormatClass StaticFormatClass();
  TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

// No check of its own: Check true, FindEnd -1.
class TXDRScanFormatRW2 : public TXDRScanFormat {
public:
  TXDRScanFormatRW2() : TXDRScanFormat(fkRW2) {}
  static TXDRScanFormatClass StaticFormatClass();
  TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }
};

class TXDRScanFormatAVI : public TXDRScanFormat {
public:
  TXDRScanFormatAVI() : TXDRScanFormat(fkAVI) {}
  static TXDRScanFormatClass StaticFormatClass();
  TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;
};

class TXDRScanFormatMOV : public TXDRScanFormat {
public:
  TXDRScanFormatMOV() : TXDRScanFormat(fkMOV) {}
  static TXDRScanFormatClass StaticFormatClass();
  TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }
  int64_t FindEnd(XCore::TXSearch& search, int64_t start) override;
  bool Check(XCore::TXSearch& search, int64_t start) override;

protected:
  explicit TXDRScanFormatMOV(uint8_t kind) : TXDRScanFormat(kind) {}
};

class TXDRScanFormatMP4 : public TXDRScanFormatMOV {
public:
  TXDRScanFormatMP4() : TXDRScanFormatMOV(fkMP4) {}
  static TXDRScanFormatClass StaticFormatClass();
  TXDRScanFormatClass FormatClass() const override { return StaticFormatClass(); }
};

}  // namespace XDR
