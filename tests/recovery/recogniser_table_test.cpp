// Recogniser class table, extension lookup and the picture fit rule.
#include <gtest/gtest.h>

#include "platform/stream.h"
#include "recovery/recognisers.h"

using namespace XDR;

TEST(FormatsTable, KindsClassesAndExtensions) {
  struct Row { int kind; const char* cls; const char* ext; bool preview; };
  const Row rows[] = {
      {0, "TXDRScanFormatJPG", ".jpg", true},     {1, "TXDRScanFormatTIF", ".tif", true},
      {2, "TXDRScanFormatDNG", ".dng", true},     {3, "TXDRScanFormatCR2", ".cr2", true},
      {4, "TXDRScanFormatNEF", ".nef", true},     {5, "TXDRScanFormatORF", ".orf", true},
      {6, "TXDRScanFormatPEF", ".pef", true},     {7, "TXDRScanFormatARW", ".arw", true},
      {8, "TXDRScanFormatARWTIF", ".arw", true},  {9, "TXDRScanFormatSRF", ".srf", true},
      {10, "TXDRScanFormatSR2", ".sr2", true},    {11, "TXDRScanFormatRAW", ".raw", true},
      {12, "TXDRScanFormatMRW", ".mrw", false},   {13, "TXDRScanFormatRW2", ".rw2", false},
      {14, "TXDRScanFormatAVI", ".avi", false},   {15, "TXDRScanFormatMOV", ".mov", false},
      {16, "TXDRScanFormatMP4", ".mp4", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    TXDRScanFormatClass cls = FormatClassOfKind(r.kind);
    ASSERT_NE(cls, nullptr);
    EXPECT_STREQ(cls->ClassName(), r.cls);
    EXPECT_EQ(cls->FormatKind(), r.kind);
    EXPECT_EQ(cls->Extension(), r.ext);
    auto obj = cls->Create();
    EXPECT_EQ(obj->Kind, r.kind);
    EXPECT_EQ(obj->FormatClass(), cls);
    EXPECT_EQ(obj->CanPreview(), r.preview);
    EXPECT_EQ(obj->Width, 0);
    EXPECT_EQ(obj->Height, 0);
  }
  EXPECT_EQ(FormatClassOfKind(17), TXDRScanFormatJPG::StaticFormatClass());
  EXPECT_EQ(FormatClassOfKind(-1), TXDRScanFormatJPG::StaticFormatClass());
  EXPECT_EQ(FormatClassOfKind(255), TXDRScanFormatJPG::StaticFormatClass());
}

TEST(FormatsTable, ClassOfExtension) {
  EXPECT_EQ(FormatClassOfExtension(".jpg"), TXDRScanFormatJPG::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".JPG"), TXDRScanFormatJPG::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".Nef"), TXDRScanFormatNEF::StaticFormatClass());
  // Two rows share ".arw": the first in kind order wins.
  EXPECT_EQ(FormatClassOfExtension(".ARW"), TXDRScanFormatARW::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".mp4"), TXDRScanFormatMP4::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".png"), nullptr);
  EXPECT_EQ(FormatClassOfExtension("jpg"), nullptr);
  EXPECT_EQ(FormatClassOfExtension(""), nullptr);
  // Other spellings of a format's extension, as long names carry them.
  for (const char* jpeg : {".jpeg", ".JPE", ".Jpeg"}) EXPECT_EQ(FormatClassOfExtension(jpeg), TXDRScanFormatJPG::StaticFormatClass()) << jpeg;
  EXPECT_EQ(FormatClassOfExtension(".TIFF"), TXDRScanFormatTIF::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".jpegx"), nullptr);

  // RW2 has no check of its own: anything passes, and there is no end.
  auto rw2 = FormatClassOfExtension(".rw2")->Create();
  XPlatform::TBytesStream junk("\0\0\0\0", 4);
  EXPECT_TRUE(rw2->CheckStream(junk));
  EXPECT_EQ(rw2->FindEndStream(junk), -1);
}

TEST(FormatsTable, FitRule) {
  struct Case { int w, h, bw, bh, fw, fh; };
  const Case cases[] = {
      {4000, 3000, 72, 72, 72, 54},   // landscape
      {3000, 4000, 72, 72, 54, 72},   // portrait: the height limits
      {6000, 4000, 600, 600, 600, 400},
      {50, 40, 72, 72, 50, 40},       // fits: never enlarged
      {72, 72, 72, 72, 72, 72},
      {0, 500, 72, 72, 0, 500},       // nonsense sizes are kept
      {500, -3, 72, 72, 500, -3},
      {144, 99, 72, 72, 72, 50},      // 49.5 -> 50 (even)
      {144, 97, 72, 72, 72, 48},      // 48.5 -> 48 (even)
      {144, 101, 72, 72, 72, 50},     // 50.5 -> 50 (even)
      {100, 1, 72, 72, 72, 1},        // 0.72 -> 1
      {1, 100, 72, 72, 1, 72},
      {65500, 65500, 72, 72, 72, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh);
    EXPECT_EQ(FitPictureSize(QSize(c.w, c.h), QSize(c.bw, c.bh)), QSize(c.fw, c.fh));
  }
}
