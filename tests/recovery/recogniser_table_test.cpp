// Recogniser class table, extension lookup and the picture fit rule.
#include <gtest/gtest.h>

#include "platform/stream.h"
#include <algorithm>
#include <string>

#include "recovery/file_type_table.h"
#include "recovery/jpeg_recogniser.h"
#include "recovery/quicktime_recogniser.h"
#include "recovery/tiff_recogniser.h"

using namespace XDR;

// Tests the recogniser class table: each listed class's extension and preview flag, the mapping
// between kind numbers and classes, lookup of a class by file extension, and the rule that scales
// a picture into a box. The table is reached only through free functions (FormatClasses,
// FormatClassOfKind, FormatClassOfExtension), and classes are matched by their ClassName strings.
// Out-of-range kinds, extensions of other spellings and fit rounding are checked with worked
// cases.
TEST(FormatsTable, KindsClassesAndExtensions) {
  struct Row { const char* cls; const char* ext; bool preview; };
  const Row rows[] = {
      {"TXDRScanFormatJPG", ".jpg", true},     {"TXDRScanFormatTIF", ".tif", true},
      {"TXDRScanFormatDNG", ".dng", true},     {"TXDRScanFormatCR2", ".cr2", true},
      {"TXDRScanFormatNEF", ".nef", true},     {"TXDRScanFormatORF", ".orf", true},
      {"TXDRScanFormatPEF", ".pef", true},     {"TXDRScanFormatARW", ".arw", true},
      {"TXDRScanFormatARWTIF", ".arw", true},  {"TXDRScanFormatSRF", ".srf", true},
      {"TXDRScanFormatSR2", ".sr2", true},     {"TXDRScanFormatRAW", ".raw", true},
      {"TXDRScanFormatMRW", ".mrw", false},    {"TXDRScanFormatRW2", ".rw2", false},
      {"TXDRScanFormatAVI", ".avi", false},    {"TXDRScanFormatMOV", ".mov", false},
      {"TXDRScanFormatMP4", ".mp4", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    const auto& classes = FormatClasses();
    // Rows name classes as strings, so each row is found by a linear search of the table comparing
    // ClassName.
    const auto it = std::find_if(classes.begin(), classes.end(), [&](TXDRScanFormatClass c) { return std::string(c->ClassName()) == r.cls; });
    ASSERT_NE(it, classes.end());
    EXPECT_EQ((*it)->Extension(), r.ext);
    // CanPreview is asked of a fresh object made by Create, not of the class.
    EXPECT_EQ((*it)->Create()->CanPreview(), r.preview);
  }
  // Every class of the table: its kind is its position, and a new object carries it.
  for (int kind = 0; kind < FormatKindCount(); ++kind) {
    // Kinds run from 0 to FormatKindCount() - 1, and each must map back to a class whose
    // FormatKind equals it.
    TXDRScanFormatClass cls = FormatClassOfKind(kind);
    SCOPED_TRACE(cls->ClassName());
    EXPECT_EQ(cls->FormatKind(), kind);
    EXPECT_FALSE(cls->Extension().empty());
    auto obj = cls->Create();
    EXPECT_EQ(obj->Kind, kind);
    EXPECT_EQ(obj->FormatClass(), cls);
    // A new object's content class is its own class; only a later check may change it, as the MOV
    // and MP4 tests show.
    EXPECT_EQ(obj->ContentClass, cls);
    EXPECT_EQ(obj->Width, 0);
    EXPECT_EQ(obj->Height, 0);
  }
  // A kind outside the table, including the count itself and negative numbers, falls back to the
  // JPG class rather than to null.
  EXPECT_EQ(FormatClassOfKind(FormatKindCount()), TXDRScanFormatJPG::StaticFormatClass());
  EXPECT_EQ(FormatClassOfKind(-1), TXDRScanFormatJPG::StaticFormatClass());
  EXPECT_EQ(FormatClassOfKind(255), TXDRScanFormatJPG::StaticFormatClass());
}

TEST(FormatsTable, ClassOfExtension) {
  EXPECT_EQ(FormatClassOfExtension(".jpg"), TXDRScanFormatJPG::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".JPG"), TXDRScanFormatJPG::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".Nef"), TXDRScanFormatNEF::StaticFormatClass());
  // Two rows share ".arw": the first one wins.
  EXPECT_EQ(FormatClassOfExtension(".ARW"), TXDRScanFormatARW::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".mp4"), TXDRScanFormatMP4::StaticFormatClass());
  EXPECT_EQ(FormatClassOfExtension(".png"), nullptr);
  // Lookup needs the leading dot: "jpg" and "" find nothing.
  EXPECT_EQ(FormatClassOfExtension("jpg"), nullptr);
  EXPECT_EQ(FormatClassOfExtension(""), nullptr);
  // Other spellings of a format's extension, as long names carry them.
  for (const char* jpeg : {".jpeg", ".JPE", ".Jpeg"}) EXPECT_EQ(FormatClassOfExtension(jpeg), TXDRScanFormatJPG::StaticFormatClass()) << jpeg;
  EXPECT_EQ(FormatClassOfExtension(".TIFF"), TXDRScanFormatTIF::StaticFormatClass());
  // Aliases match whole extensions only, so ".jpegx" is not taken as ".jpeg".
  EXPECT_EQ(FormatClassOfExtension(".jpegx"), nullptr);

  // RW2 has no check of its own: anything passes, and there is no end.
  auto rw2 = FormatClassOfExtension(".rw2")->Create();
  // Four zero bytes, which no real recogniser would accept.
  XPlatform::TBytesStream junk("\0\0\0\0", 4);
  EXPECT_TRUE(rw2->CheckStream(junk));
  // An end of -1 means no end was found.
  EXPECT_EQ(rw2->FindEndStream(junk), -1);
}

TEST(FormatsTable, FitRule) {
  struct Case { int w, h, bw, bh, fw, fh; };
  // Each case scales by the smaller of bw/w and bh/h: 4000x3000 into 72x72 gives 72/4000 = 0.018,
  // so 54 high. Halves round to even (49.5 to 50, 48.5 to 48), a side never drops below one pixel,
  // and zero or negative sizes come back unchanged.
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
      {10000, 1, 72, 72, 72, 1},      // 0.0072: still one pixel
      {400, 300, 118, 118, 118, 88},  // 88.5 -> 88 (even): a list cell
      {300, 400, 118, 118, 88, 118},
      {1, 100, 72, 72, 1, 72},
      {65500, 65500, 72, 72, 72, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh);
    EXPECT_EQ(FitPictureSize(QSize(c.w, c.h), QSize(c.bw, c.bh)), QSize(c.fw, c.fh));
  }
}
