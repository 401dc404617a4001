// The QuickTime/MP4 recogniser: top-level boxes, brands and the extent they declare.
#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/media/media_fixtures.h"
#include "io/byte_search.h"
#include "recovery/quicktime_recogniser.h"
#include "recogniser_test_helpers.h"

using namespace XDR;
using QuMedia::Bytes;
using QuRecognisers::CheckOf;
using QuRecognisers::EndOf;

namespace {

Bytes AtomHeader(uint32_t size, const char* type) {
  Bytes a;
  QuMedia::Put32(a, size, true);
  QuMedia::PutText(a, std::string(type, 4));
  return a;
}

}  // namespace

TEST(FormatsMov, RealFilesOfAtoms) {
  struct Case { QuMedia::MovieOptions o; TXDRScanFormatClass content; };
  const Case cases[] = {
      {{.mp4 = false, .ftypSize = 0x14 + 4}, TXDRScanFormatMOV::StaticFormatClass()},
      {{.mp4 = true, .ftypSize = 0x20}, TXDRScanFormatMP4::StaticFormatClass()},
      {{.mp4 = true, .ftypSize = 0x1C, .moovFirst = true}, TXDRScanFormatMP4::StaticFormatClass()},
  };
  for (const Case& c : cases) {
    Bytes mov = QuMedia::MakeMovie(c.o);
    // Whichever of the two classes the extension chose, the brands tell the content; the kind
    // stays the class's own.
    TXDRScanFormatMOV f;
    EXPECT_EQ(EndOf(f, mov), int64_t(mov.size()) - 1);
    EXPECT_EQ(f.ContentClass, c.content);
    EXPECT_EQ(f.Kind, TXDRScanFormatMOV::StaticFormatClass()->FormatKind());
    TXDRScanFormatMP4 g;
    EXPECT_TRUE(CheckOf(g, mov));
    EXPECT_EQ(g.ContentClass, c.content);
    EXPECT_EQ(g.Kind, TXDRScanFormatMP4::StaticFormatClass()->FormatKind());
  }
  // A "wide" atom before the data, as cameras and ffmpeg write it, is part of the file.
  Bytes wide = QuMedia::MakeMovie({.wide = true});
  TXDRScanFormatMOV f;
  EXPECT_EQ(EndOf(f, wide), int64_t(wide.size()) - 1);
}

TEST(FormatsMov, DeclaredSizesAndHeaders) {
  TXDRScanFormatMOV f;
  // ftyp 24 + moov 1000 + mdat 50000, then bytes that are not an atom.
  Bytes a = AtomHeader(24, "ftyp");
  QuMedia::PutText(a, "qt  ");
  QuMedia::Put32(a, 0, true);
  QuMedia::PutText(a, "qt  ");
  QuMedia::PutText(a, "qt  ");
  ASSERT_EQ(a.size(), 24u);
  Bytes moov = AtomHeader(1000, "moov");
  moov.resize(1000, 0);
  Bytes mdat = AtomHeader(50000, "mdat");
  mdat.resize(50000, 0x55);
  Bytes file = a;
  QuMedia::Append(file, moov);
  QuMedia::Append(file, mdat);
  QuMedia::Append(file, Bytes(100, 0x33));
  EXPECT_EQ(EndOf(f, file), 51023);
  EXPECT_EQ(f.ContentClass, TXDRScanFormatMOV::StaticFormatClass());

  // A 64-bit mdat of 5,000,000,000 bytes: the next atom lies beyond the file.
  Bytes large = a;
  QuMedia::Append(large, AtomHeader(1, "mdat"));
  QuMedia::Put64(large, 5'000'000'000ull, true);
  large.resize(large.size() + 1000, 0);
  EXPECT_EQ(EndOf(f, large), 24 + 5'000'000'000ll - 1);

  // First atoms: an "ftyp" of 8 to 4,096 bytes in steps of 4 with plausible brands, or the old
  // 0x118-byte "skip".
  auto ftypOf = [](uint32_t size, const char* major, const char* compatible) {
    Bytes b = AtomHeader(size, "ftyp");
    if (size >= 12) QuMedia::PutText(b, std::string(major, 4));
    if (size >= 16) QuMedia::Put32(b, 0x200, true);
    while (b.size() + 4 <= size) QuMedia::PutText(b, std::string(compatible, 4));
    b.resize(size, 0);
    return b;
  };
  struct Case { uint32_t size; const char* major; const char* compatible; bool passes; };
  const Case cases[] = {
      {0x14, "qt  ", "qt  ", true},   {0x18, "qt  ", "qt  ", true},  {0x1C, "isom", "avc1", true},
      {0x20, "mp42", "isom", true},   {0x24, "abcd", "efgh", true},  {4096, "qt  ", "qt  ", true},
      {8, "", "", true},              {0x16, "qt  ", "qt  ", false}, {4100, "qt  ", "qt  ", false},
      {0x18, "\x01\x02\x03\x04", "qt  ", false}, {0x18, "abcd", "\x01\x02\x03\x04", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckOf(f, ftypOf(c.size, c.major, c.compatible)), c.passes) << c.size << c.major;
  Bytes skip = AtomHeader(0x118, "skip");
  skip.resize(0x118, 0);
  EXPECT_TRUE(CheckOf(f, skip));

  // Without "ftyp", a file passes only when both a movie and its data follow at the top level.
  Bytes old = AtomHeader(8, "wide");
  QuMedia::Append(old, AtomHeader(16, "mdat"));
  old.resize(24, 0x55);
  QuMedia::Append(old, AtomHeader(12, "moov"));
  old.resize(36, 0);
  Bytes oldTail = old;
  QuMedia::Append(oldTail, Bytes(20, 0x33));
  EXPECT_EQ(EndOf(f, oldTail), 35);
  EXPECT_FALSE(CheckOf(f, Bytes(old.begin(), old.begin() + 24)));  // no movie
  Bytes free = AtomHeader(0x18, "free");
  free.resize(0x18, 0);
  EXPECT_FALSE(CheckOf(f, free));
  Bytes moovOnly = AtomHeader(0x18, "moov");
  moovOnly.resize(0x18, 0);
  EXPECT_FALSE(CheckOf(f, moovOnly));
  Bytes udtaFirst = AtomHeader(8, "udta");
  QuMedia::Append(udtaFirst, old);
  EXPECT_FALSE(CheckOf(f, udtaFirst));

  // An MP4 brand in the ftyp atom.
  Bytes mp4 = AtomHeader(0x18, "ftyp");
  QuMedia::PutText(mp4, "isom");
  QuMedia::Put32(mp4, 0, true);
  QuMedia::PutText(mp4, "mp41");
  QuMedia::PutText(mp4, "isom");
  EXPECT_EQ(EndOf(f, mp4), 0x18 - 1);
  EXPECT_EQ(f.ContentClass, TXDRScanFormatMP4::StaticFormatClass());
  EXPECT_EQ(f.Kind, TXDRScanFormatMOV::StaticFormatClass()->FormatKind());
}

TEST(FormatsMov, HostileAtomSizesEnd) {
  TXDRScanFormatMOV f;
  Bytes head = AtomHeader(0x18, "ftyp");
  QuMedia::PutText(head, "qt  ");
  head.resize(0x18, 0);
  // An atom smaller than its header stops the walk instead of crawling through the file.
  Bytes tiny = head;
  for (int i = 0; i < 1000; ++i) QuMedia::Append(tiny, AtomHeader(4, "free"));
  EXPECT_EQ(EndOf(f, tiny), 0x18 - 1);
  // A 64-bit size near the top of the range.
  Bytes top = head;
  QuMedia::Append(top, AtomHeader(1, "mdat"));
  QuMedia::Put64(top, ~0ull, true);
  EXPECT_EQ(EndOf(f, top), 0x18 - 1);
  // Many empty "free" atoms of 8 bytes: bounded, and each one counts.
  Bytes many = head;
  for (int i = 0; i < 5000; ++i) QuMedia::Append(many, AtomHeader(8, "free"));
  EXPECT_EQ(EndOf(f, many), int64_t(many.size()) - 1);

  XPlatform::TBytesStream s(many.data(), many.size());
  XCore::TXSearch search(&s);
  search.Terminated = [] { return true; };
  EXPECT_FALSE(f.Check(search, 0));
}
