// TIFF-based raws: the directory walk, maker detection, the embedded JPEG used for pictures, and
// hostile directory structures.
#include <gtest/gtest.h>

#include <chrono>

#include "../fixtures/media/media_fixtures.h"
#include "io/block_intervals.h"
#include "io/byte_search.h"
#include "platform/stream.h"
#include "recovery/tiff_recogniser.h"

using namespace XDR;
using QuMedia::Bytes;
using QuMedia::RawLayout;

namespace {

struct Walk {
  int64_t end;
  std::string content;  // the class name of the raw the walk tells
  int64_t jpegOffset;
};

Walk RunWalk(const Bytes& b, TXDRScanFormatTIF& tif, int64_t start = 0) {
  XPlatform::TBytesStream s(b.data(), b.size());
  int64_t end = tif.FindEndStream(s, start);
  EXPECT_EQ(tif.Kind, tif.FormatKind());  // the walk tells the content, never changes the kind
  return {end, tif.ContentClass->ClassName(), tif.JpegOffset};
}
Walk RunWalk(const Bytes& b, int64_t start = 0) {
  TXDRScanFormatTIF tif;
  return RunWalk(b, tif, start);
}

// A small plain TIFF: IFD0 with Make and one strip.
QuMedia::TiffBuilder SmallTiff(bool bigEndian = false) {
  QuMedia::TiffBuilder t;
  t.bigEndian = bigEndian;
  int i0 = t.AddIfd();
  int b = t.AddBlob(QuMedia::RandomBytes(1000, 1));
  t.ifds[size_t(i0)].Ascii(271, "Generic").BlobOffsets(273, {b}).BlobLengths(279, {b});
  return t;
}

}  // namespace

TEST(FormatsTiff, RawKindsPicturesAndEnds) {
  struct Case { RawLayout layout; const char* name; bool picture; };
  const Case cases[] = {
      {RawLayout::CR2, "CR2", true},  {RawLayout::NEF, "NEF", true}, {RawLayout::PEF, "PEF", true},
      {RawLayout::ARW, "ARW (DSLR-A700)", true}, {RawLayout::ARW_A100, "ARW (DSLR-A100)", true},
      {RawLayout::SR2, "SR2", true},  {RawLayout::SRF, "SRF", true}, {RawLayout::DNG, "DNG", false},
      {RawLayout::TIF, "TIF", false}, {RawLayout::ORF, "ORF (version RO)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuMedia::RawFile raw = QuMedia::MakeRaw({.layout = c.layout});
    // Whichever TIFF-family class the extension picks, the content decides the kind.
    TXDRScanFormatARW tif;
    Walk w = RunWalk(raw.bytes, tif);
    EXPECT_EQ(w.content, raw.expectedClass);
    if (c.layout == RawLayout::ARW_A100) {
      // The raw data at the special sub-directory is not described; a fixed size stands for it.
      EXPECT_EQ(w.end, 20'534'751);
    } else if (c.layout == RawLayout::SRF) {
      EXPECT_EQ(w.end, int64_t(raw.bytes.size()) - 1);
    } else {
      EXPECT_EQ(w.end, int64_t(raw.dataEnd) - 1);
    }
    EXPECT_EQ(w.jpegOffset, c.picture ? int64_t(raw.jpegOffset) : 0);
    EXPECT_FALSE(tif.DataMisplaced);
    if (c.layout == RawLayout::CR2) {
      EXPECT_EQ(QSize(tif.Width, tif.Height), QSize(640, 480));
    }
    if (c.picture) {
      // The preview's last bytes are another file's: the structure still holds, its data does not.
      Bytes moved = raw.bytes;
      const Bytes other = QuMedia::RandomBytes(600, 77);
      std::copy(other.begin(), other.end(), moved.begin() + raw.jpegOffset + raw.jpegSize - 600);
      TXDRScanFormatARW again;
      EXPECT_EQ(RunWalk(moved, again).end, w.end);
      EXPECT_TRUE(again.DataMisplaced);
    }

    // The picture: the embedded JPEG fitted into the box; the size out stays (0, 0).
    XPlatform::TMemoryStream disk;
    disk.WriteBuffer(raw.bytes.data(), int64_t(raw.bytes.size()));
    XCore::TXBlocks blocks;
    blocks.Add(0, int64_t(raw.bytes.size()));
    EXPECT_TRUE(tif.CheckBlocks(disk, blocks));
    QImage thumb;
    QSize size(9, 9);
    EXPECT_EQ(tif.LoadThumbnail(size, thumb, blocks, disk), c.picture);
    EXPECT_EQ(size, QSize(0, 0));
    if (c.picture) {
      EXPECT_EQ(thumb.size(), QSize(72, 54));
      QImage preview;
      EXPECT_TRUE(tif.LoadPreview(size, preview, blocks, disk));
      EXPECT_EQ(preview.size(), QSize(600, 450));
    } else {
      EXPECT_TRUE(thumb.isNull());
    }
  }
}

TEST(FormatsTiff, ByteOrderMarkAndStartOffset) {
  Bytes be = SmallTiff(true).Build();
  Walk w = RunWalk(be);
  EXPECT_EQ(w.content, "TXDRScanFormatTIF");
  EXPECT_EQ(w.end, int64_t(be.size()) - 1);

  Bytes shifted = QuMedia::RandomBytes(512, 3);
  QuMedia::Append(shifted, be);
  EXPECT_EQ(RunWalk(shifted, 512).end, 512 + int64_t(be.size()) - 1);

  Bytes bad = be;
  bad[0] = 'I';  // "IM"
  EXPECT_EQ(RunWalk(bad).end, -1);
  EXPECT_EQ(RunWalk(Bytes{'I', 'I'}).end, -1);
  EXPECT_EQ(RunWalk(Bytes{}).end, -1);
}

TEST(FormatsTiff, DirectoriesOutsideTheFileFailTheCheck) {
  QuMedia::TiffBuilder t = SmallTiff();
  Bytes b = t.Build();
  // IFD0 beyond the file.
  Bytes far = b;
  QuMedia::Poke32(far, 4, uint32_t(b.size() + 100), false);
  EXPECT_EQ(RunWalk(far).end, -1);
  // The file cut inside IFD0's entries.
  Bytes cut(b.begin(), b.begin() + long(t.ifdOffsets[0] + 10));
  EXPECT_EQ(RunWalk(cut).end, -1);
  // A Make text whose offset points past the end.
  Bytes text = b;
  size_t makeEntry = t.ifdOffsets[0] + 2;
  ASSERT_EQ(text[makeEntry], 271 & 0xFF);
  QuMedia::Poke32(text, makeEntry + 8, 0xFFFFFF00u, false);
  EXPECT_EQ(RunWalk(text).end, -1);
  // A strip array of a billion entries.
  Bytes strips = b;
  size_t stripEntry = makeEntry + 12;
  ASSERT_EQ(strips[stripEntry], 273 & 0xFF);
  QuMedia::Poke32(strips, stripEntry + 4, 1'000'000'000u, false);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(RunWalk(strips).end, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST(FormatsTiff, LoopsInDirectoryChainsEnd) {
  // IFD0 whose next link is itself: one pass.
  QuMedia::TiffBuilder t = SmallTiff();
  t.ifds[0].next = 0;
  Bytes self = t.Build();
  EXPECT_EQ(RunWalk(self).end, int64_t(self.size()) - 1);

  // A chain of two that points back to the first.
  QuMedia::TiffBuilder two = SmallTiff();
  int i1 = two.AddIfd();
  two.ifds[size_t(i1)].Short(259, {1});
  two.ifds[0].next = i1;
  two.ifds[size_t(i1)].next = 0;
  Bytes loop = two.Build();
  EXPECT_EQ(RunWalk(loop).end, int64_t(loop.size()) - 1);

  // A sub-directory list that names its own directory, and the EXIF pointer too.
  QuMedia::TiffBuilder sub = SmallTiff();
  sub.ifds[0].IfdPointer(330, {0, 0}).IfdPointer(34665, {0});
  Bytes rec = sub.Build();
  auto t0 = std::chrono::steady_clock::now();
  Walk w = RunWalk(rec);
  EXPECT_EQ(w.end, int64_t(rec.size()) - 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST(FormatsTiff, StopsWhenTheSearchIsStopped) {
  QuMedia::RawFile raw = QuMedia::MakeRaw({.layout = RawLayout::NEF});
  XPlatform::TBytesStream s(raw.bytes.data(), raw.bytes.size());
  XCore::TXSearch search(&s);
  search.Terminated = [] { return true; };
  TXDRScanFormatNEF nef;
  EXPECT_FALSE(nef.Check(search, 0));
  EXPECT_EQ(nef.JpegOffset, 0);
}

TEST(FormatsTiff, PictureNeedsACheckAndAValidJpeg) {
  QuMedia::RawFile raw = QuMedia::MakeRaw({.layout = RawLayout::CR2});
  XPlatform::TMemoryStream m;
  m.WriteBuffer(raw.bytes.data(), int64_t(raw.bytes.size()));
  QImage img;
  QSize size;
  TXDRScanFormatCR2 cr2;
  EXPECT_FALSE(cr2.MakePicture(ThumbnailSize, size, m, img));  // no check ran: no JPEG offset
  ASSERT_TRUE(cr2.CheckStream(m));
  EXPECT_TRUE(cr2.MakePicture(ThumbnailSize, size, m, img));
  // The JPEG offset pointing into the raw data instead.
  cr2.JpegOffset = 8;
  EXPECT_FALSE(cr2.MakePicture(ThumbnailSize, size, m, img));
  EXPECT_TRUE(img.isNull());
  cr2.JpegOffset = int64_t(raw.bytes.size()) + 10;
  EXPECT_FALSE(cr2.MakePicture(ThumbnailSize, size, m, img));
}
