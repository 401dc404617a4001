// JPEG recogniser: the marker walk, the end search and the thumbnail, on JPEGs from Qt's writer
// dressed as camera files (EXIF APP1 with Make, Model and an embedded thumbnail).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "../fixtures/media/media_fixtures.h"
#include "formats/stored_data.h"
#include "io/block_intervals.h"
#include "io/byte_search.h"
#include "platform/stream.h"
#include "recovery/jpeg_decoder.h"
#include "recovery/avi_recogniser.h"
#include "recovery/jpeg_recogniser.h"
#include "recovery/quicktime_recogniser.h"

using namespace XDR;
using QuMedia::Bytes;

namespace {

const Bytes& Camera() {
  static const Bytes b = QuMedia::CameraJpeg(800, 600);
  return b;
}

XPlatform::TBytesStream StreamOf(const Bytes& b) { return XPlatform::TBytesStream(b.data(), b.size()); }

bool Check(const Bytes& b, int64_t start = 0) {
  auto s = StreamOf(b);
  return TXDRScanFormatJPG().CheckStream(s, start);
}
int64_t FindEnd(const Bytes& b, int64_t start = 0) {
  auto s = StreamOf(b);
  return TXDRScanFormatJPG().FindEndStream(s, start);
}

// A card of `size` bytes of noise with the file's bytes laid out in the given fragments
// (disk offset, length), in file order.
struct Card {
  XPlatform::TMemoryStream disk;
  XCore::TXBlocks blocks;
  Card(const Bytes& file, std::vector<std::pair<int64_t, int64_t>> frags, size_t size) {
    Bytes img = QuMedia::RandomBytes(size, 77);
    int64_t at = 0;
    for (auto [off, len] : frags) {
      std::memcpy(img.data() + off, file.data() + at, size_t(len));
      blocks.Add(off, len);
      at += len;
    }
    disk.WriteBuffer(img.data(), int64_t(img.size()));
  }
};

double MeanAbsDiff(const QImage& a, const QImage& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

}  // namespace

TEST(FormatsJpeg, CameraFileChecksAndEndsAtTheMainPicture) {
  const Bytes& j = Camera();
  ASSERT_EQ(j[3], 0xE1);  // EXIF first, as cameras write it
  EXPECT_TRUE(Check(j));
  // The embedded thumbnail inside APP1 ends in FF D9 as well; the end is the main picture's.
  EXPECT_EQ(FindEnd(j), int64_t(j.size()) - 1);
  // The size comes from the main frame header, not from the thumbnail's inside APP1.
  TXDRScanFormatJPG sized;
  auto stream = StreamOf(j);
  EXPECT_TRUE(sized.CheckStream(stream));
  EXPECT_EQ(QSize(sized.Width, sized.Height), QSize(800, 600));

  // The same file behind 100 bytes of something else, and followed by more.
  Bytes shifted = QuMedia::RandomBytes(100, 1);
  QuMedia::Append(shifted, j);
  QuMedia::Append(shifted, Bytes(50, 0x11));
  EXPECT_TRUE(Check(shifted, 100));
  EXPECT_EQ(FindEnd(shifted, 100), 100 + int64_t(j.size()) - 1);
  EXPECT_FALSE(Check(shifted, 0));

  // Qt's own JFIF file (APP0 first) and a progressive one pass too.
  EXPECT_TRUE(Check(QuMedia::PlainJpeg(64, 48)));
  Bytes prog = QuMedia::CameraJpeg(320, 240, {.progressive = true});
  EXPECT_TRUE(Check(prog));
  EXPECT_EQ(FindEnd(prog), int64_t(prog.size()) - 1);
}

TEST(FormatsJpeg, FilesOpeningWithAnyStandardSegmentPass) {
  // Editors and archivers write tables, a frame header or a comment first instead of APPn.
  Bytes dqtFirst = QuMedia::PlainJpeg(64, 48);
  dqtFirst.erase(dqtFirst.begin() + 2, dqtFirst.begin() + long(QuMedia::AfterJfif(dqtFirst)));
  ASSERT_EQ(dqtFirst[3], 0xDB);
  auto moveFirst = [&](uint8_t marker) {
    Bytes b = dqtFirst;
    size_t at = QuMedia::FindMarker(b, marker);
    EXPECT_NE(at, std::string::npos);
    size_t len = 2 + ((size_t(b[at + 2]) << 8) | b[at + 3]);
    Bytes seg(b.begin() + long(at), b.begin() + long(at + len));
    b.erase(b.begin() + long(at), b.begin() + long(at + len));
    b.insert(b.begin() + 2, seg.begin(), seg.end());
    return b;
  };
  Bytes commentFirst = dqtFirst;
  const Bytes comment = {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};
  commentFirst.insert(commentFirst.begin() + 2, comment.begin(), comment.end());
  struct Case { const char* name; Bytes file; };
  const Case cases[] = {{"DQT", dqtFirst}, {"DHT", moveFirst(0xC4)}, {"SOF0", moveFirst(0xC0)}, {"COM", commentFirst}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Check(c.file)) << c.name;
    EXPECT_EQ(FindEnd(c.file), int64_t(c.file.size()) - 1) << c.name;
    QImage image;
    QSize full;
    EXPECT_TRUE(DecodeJpegFitted(c.file.data(), c.file.size(), ThumbnailSize, image, full)) << c.name;
    EXPECT_EQ(full, QSize(64, 48)) << c.name;
  }
  // No segment may open the file with a start of scan, an end of picture or a restart marker.
  for (uint8_t m : {0xDA, 0xD9, 0xD0, 0x00, 0xC8}) {
    Bytes b = {0xFF, 0xD8, 0xFF, m, 0x00, 0x04, 0x00, 0x00};
    QuMedia::Append(b, dqtFirst);
    EXPECT_FALSE(Check(b)) << int(m);
  }
}

TEST(FormatsJpeg, WalkRejectsWhatIsNotAJpegStart) {
  const Bytes& j = Camera();
  // The start of scan lies past the end of the file.
  size_t sos = QuMedia::FindMarker(j, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  EXPECT_FALSE(Check(Bytes(j.begin(), j.begin() + long(sos))));
  EXPECT_FALSE(Check(Bytes(j.begin(), j.begin() + long(sos) - 1)));
  // Cut after the scan header: the check passes, the end is not found.
  Bytes cut(j.begin(), j.begin() + long(j.size() / 2));
  EXPECT_TRUE(Check(cut));
  EXPECT_EQ(FindEnd(cut), -1);

  // A segment chain broken by a zero byte where a marker should be.
  Bytes broken = j;
  size_t second = 4 + ((size_t(j[4]) << 8) | j[5]);
  broken[second] = 0x00;
  broken[second + 1] = 0x00;
  EXPECT_FALSE(Check(broken));

  EXPECT_FALSE(Check(Bytes{0xFF, 0xD8}));
  EXPECT_FALSE(Check(Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
  EXPECT_FALSE(Check(Bytes{}));
  EXPECT_FALSE(Check(Bytes(4096, 0x00)));
  EXPECT_FALSE(Check(Bytes(4096, 0xFF)));
}

TEST(FormatsJpeg, SegmentLengthsThatLoopOrOverflowEndTheWalk) {
  // Zero-length segments advance by their two marker bytes only; a chain of them must still end.
  Bytes zeros = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00};
  for (int i = 0; i < 2000; ++i) QuMedia::Append(zeros, {0xFF, 0xE1, 0x00, 0x00});
  EXPECT_FALSE(Check(zeros));
  // A length that points far past the end.
  EXPECT_FALSE(Check(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF, 0x00, 0x00}));
}

TEST(FormatsJpeg, StopsWhenTheSearchIsStopped) {
  auto s = StreamOf(Camera());
  XCore::TXSearch search(&s);
  search.Terminated = [] { return true; };
  TXDRScanFormatJPG jpg;
  EXPECT_FALSE(jpg.Check(search, 0));
  EXPECT_EQ(jpg.FindEnd(search, 0), -1);
}

TEST(FormatsJpeg, FindEndCopiesTheWholeFileToTheCopyStream) {
  const Bytes& j = Camera();
  Bytes withTail = j;
  QuMedia::Append(withTail, Bytes(300, 0x22));
  auto s = StreamOf(withTail);
  XPlatform::TMemoryStream copy;
  XCore::TXSearch search(&s);
  search.CopyStream = &copy;
  EXPECT_EQ(TXDRScanFormatJPG().FindEnd(search, 0), int64_t(j.size()) - 1);
  EXPECT_EQ(copy.Bytes(), j);
}

TEST(FormatsJpeg, ThumbnailAndPreviewOfAFragmentedFile) {
  const Bytes& j = Camera();
  const int64_t n = int64_t(j.size());
  // Three runs, the second before the first on the card.
  Card card(j, {{300000, 10000}, {4096, n / 2 - 10000}, {700000, n - n / 2}}, 1 << 20);
  TXDRScanFormatJPG jpg;
  EXPECT_TRUE(jpg.CheckBlocks(card.disk, card.blocks));

  QImage thumb;
  QSize size(-1, -1);
  ASSERT_TRUE(jpg.LoadThumbnail(size, thumb, card.blocks, card.disk));
  EXPECT_EQ(size, QSize(800, 600));
  EXPECT_EQ(thumb.size(), QSize(72, 54));
  EXPECT_EQ(thumb.format(), QImage::Format_RGB32);

  // It looks like the picture: compare with Qt's own decode, scaled the same way.
  QImage reference = QImage::fromData(j.data(), int(j.size()), "JPG");
  ASSERT_FALSE(reference.isNull());
  reference = reference.scaled(72, 54, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
  EXPECT_LT(MeanAbsDiff(thumb, reference), 8.0);

  QImage preview;
  ASSERT_TRUE(jpg.LoadPreview(size, preview, card.blocks, card.disk));
  EXPECT_EQ(size, QSize(800, 600));
  EXPECT_EQ(preview.size(), QSize(600, 450));

  // The same blocks read one cluster off: not a JPEG any more.
  XCore::TXBlocks off;
  for (const auto& b : card.blocks) off.Add(b.Offset + 4096, b.Size);
  EXPECT_FALSE(jpg.CheckBlocks(card.disk, off));
  EXPECT_FALSE(jpg.LoadThumbnail(size, thumb, off, card.disk));
  EXPECT_TRUE(thumb.isNull());
  EXPECT_EQ(size, QSize(0, 0));
}

TEST(FormatsJpeg, SmallPicturesAreNotEnlargedAndGreyOnesDecode) {
  Bytes small = QuMedia::CameraJpeg(50, 40);
  XPlatform::TMemoryStream m;
  m.WriteBuffer(small.data(), int64_t(small.size()));
  QImage img;
  QSize size;
  ASSERT_TRUE(TXDRScanFormatJPG().MakePicture(ThumbnailSize, size, m, img));
  EXPECT_EQ(img.size(), QSize(50, 40));
  EXPECT_EQ(size, QSize(50, 40));

  Bytes grey = QuMedia::EncodeJpeg(QuMedia::PhotoLikeImage(300, 200, 4).convertToFormat(QImage::Format_Grayscale8), 85);
  XPlatform::TMemoryStream g;
  g.WriteBuffer(grey.data(), int64_t(grey.size()));
  ASSERT_TRUE(TXDRScanFormatJPG().MakePicture(ThumbnailSize, size, g, img));
  EXPECT_EQ(img.size(), QSize(72, 48));
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
}

// What the full entropy pass is kept for: a deleted picture whose tail was overwritten shows as
// damaged, not as a clean picture.
TEST(FormatsJpeg, DamagedDataShowsInTheThumbnail) {
  const Bytes& j = Camera();
  XPlatform::TMemoryStream clean;
  clean.WriteBuffer(j.data(), int64_t(j.size()));
  QImage good, bad;
  QSize size;
  ASSERT_TRUE(TXDRScanFormatJPG().MakePicture(ThumbnailSize, size, clean, good));

  // The second half of the data cut off: the decoder's warning still gives a picture, whose lower
  // part is flat.
  Bytes half(j.begin(), j.begin() + long(j.size() / 2));
  XPlatform::TMemoryStream cut;
  cut.WriteBuffer(half.data(), int64_t(half.size()));
  ASSERT_TRUE(TXDRScanFormatJPG().MakePicture(ThumbnailSize, size, cut, bad));
  ASSERT_EQ(bad.size(), good.size());
  EXPECT_EQ(size, QSize(800, 600));
  auto rowSpread = [](const QImage& img, int y) {
    int lo = 255, hi = 0;
    for (int x = 0; x < img.width(); ++x) {
      lo = std::min(lo, qGray(img.pixel(x, y)));
      hi = std::max(hi, qGray(img.pixel(x, y)));
    }
    return hi - lo;
  };
  EXPECT_LE(rowSpread(bad, bad.height() - 2), 2);
  EXPECT_GT(rowSpread(good, good.height() - 2), 10);
  EXPECT_LT(MeanAbsDiff(bad.copy(0, 0, 72, 10), good.copy(0, 0, 72, 10)), 3.0);

  // Overwritten in the middle by another file's bytes.
  Bytes over = j;
  Bytes noise = QuMedia::RandomBytes(16384, 5);
  std::memcpy(over.data() + over.size() / 2, noise.data(), noise.size());
  XPlatform::TMemoryStream o;
  o.WriteBuffer(over.data(), int64_t(over.size()));
  QImage mixed;
  ASSERT_TRUE(TXDRScanFormatJPG().MakePicture(ThumbnailSize, size, o, mixed));
  EXPECT_GT(MeanAbsDiff(mixed.copy(0, 40, 72, 14), good.copy(0, 40, 72, 14)), 3.0);
}

TEST(FormatsJpeg, PicturesThatCannotOrMustNotBeDecoded) {
  QImage img;
  QSize size(5, 5);
  XPlatform::TMemoryStream empty;
  EXPECT_FALSE(TXDRScanFormatJPG().MakePicture(ThumbnailSize, size, empty, img));
  EXPECT_TRUE(img.isNull());

  // A frame header claiming 65000 x 65000 progressive with next to no data: refused before the
  // decoder would allocate gigabytes of coefficients.
  Bytes j = QuMedia::PlainJpeg(64, 48, 1, 80, true);
  size_t sof = QuMedia::FindMarker(j, 0xC2);
  ASSERT_NE(sof, std::string::npos);
  QuMedia::Poke16(j, sof + 5, 65000, true);
  QuMedia::Poke16(j, sof + 7, 65000, true);
  XPlatform::TMemoryStream huge;
  huge.WriteBuffer(j.data(), int64_t(j.size()));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(TXDRScanFormatJPG().MakePicture(ThumbnailSize, size, huge, img));
  EXPECT_TRUE(img.isNull());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  // A deleted entry that claims more bytes than a picture may take: no picture, no attempt to
  // hold it in memory.
  XCore::TXBlocks claimed;
  claimed.Add(0, TXDRRecogLimits::MaxPictureFileBytes + 1);
  EXPECT_FALSE(TXDRScanFormatJPG().LoadThumbnail(size, img, claimed, huge));
  EXPECT_TRUE(img.isNull());

  // Not a JPEG at all.
  Bytes junk = QuMedia::RandomBytes(5000, 9);
  junk[0] = 0xFF;
  junk[1] = 0xD8;
  XPlatform::TMemoryStream js;
  js.WriteBuffer(junk.data(), int64_t(junk.size()));
  EXPECT_FALSE(TXDRScanFormatJPG().MakePicture(ThumbnailSize, size, js, img));
  EXPECT_TRUE(img.isNull());
}

TEST(FormatsJpeg, FormatsWithoutPicturesAnswerTrueAndLeaveTheTargetEmpty) {
  Bytes avi = QuMedia::MakeAvi({});
  Card card(avi, {{8192, int64_t(avi.size())}}, 1 << 17);
  QImage target(10, 10, QImage::Format_RGB32);
  QSize size(3, 3);
  EXPECT_TRUE(TXDRScanFormatAVI().LoadThumbnail(size, target, card.blocks, card.disk));
  EXPECT_TRUE(target.isNull());
  EXPECT_EQ(size, QSize(0, 0));
}

TEST(FormatsJpeg, ThumbnailStoredInAnImageObject) {
  const Bytes& j = Camera();
  Card card(j, {{65536, int64_t(j.size())}}, 1 << 20);
  XCore::TXImageObject* obj = XCore::XCreate<XCore::TXImageObject>();
  QSize size;
  ASSERT_TRUE(TXDRScanFormatJPG().LoadThumbnail(size, *obj, card.blocks, card.disk));
  EXPECT_EQ(size, QSize(800, 600));
  EXPECT_EQ(obj->DataClass, "TBitmap");
  EXPECT_EQ(obj->Width, 72);
  EXPECT_EQ(obj->Height, 54);
  EXPECT_EQ(obj->ToImage().size(), QSize(72, 54));

  // A failed picture leaves the object empty; a format without pictures too, answering true.
  XCore::TXBlocks junk;
  junk.Add(0, 5000);
  EXPECT_FALSE(TXDRScanFormatJPG().LoadThumbnail(size, *obj, junk, card.disk));
  EXPECT_TRUE(obj->IsEmpty());
  ASSERT_TRUE(TXDRScanFormatJPG().LoadThumbnail(size, *obj, card.blocks, card.disk));
  EXPECT_TRUE(TXDRScanFormatMOV().LoadThumbnail(size, *obj, card.blocks, card.disk));
  EXPECT_TRUE(obj->IsEmpty());
  EXPECT_EQ(obj->Width, 0);
  XCore::XFree(obj);
}
