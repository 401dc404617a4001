// MRW, AVI and QuickTime/MP4 recognisers: fixed headers and the extents they declare.
#include <gtest/gtest.h>

#include "../fixtures/media/media_fixtures.h"
#include "io/byte_search.h"
#include "platform/stream.h"
#include "recovery/recognisers.h"

using namespace XDR;
using QuMedia::Bytes;

namespace {

int64_t EndOf(TXDRScanFormat& f, const Bytes& b, int64_t start = 0) {
  XPlatform::TBytesStream s(b.data(), b.size());
  return f.FindEndStream(s, start);
}
bool CheckOf(TXDRScanFormat& f, const Bytes& b, int64_t start = 0) {
  XPlatform::TBytesStream s(b.data(), b.size());
  return f.CheckStream(s, start);
}

Bytes AtomHeader(uint32_t size, const char* type) {
  Bytes a;
  QuMedia::Put32(a, size, true);
  QuMedia::PutText(a, std::string(type, 4));
  return a;
}

}  // namespace

TEST(FormatsMrw, HeaderSizesGiveTheEnd) {
  Bytes mrw = QuMedia::MakeMrw({.sensorHeight = 120, .sensorWidth = 160, .dataSize = 12});
  TXDRScanFormatMRW f;
  // The end counts the MRM block length and the packed sensor data from the start.
  const int64_t L = (int64_t(mrw[4]) << 24) | (mrw[5] << 16) | (mrw[6] << 8) | mrw[7];
  EXPECT_EQ(EndOf(f, mrw), L + 3 * (120 * 160 / 2) - 1);
  EXPECT_TRUE(CheckOf(f, mrw));
  EXPECT_EQ(f.Width, 120);
  EXPECT_EQ(f.Height, 160);

  // 16-bit data of 3000 x 2000: 12,000,000 bytes of raw data. Only the header needs to be there.
  Bytes big = QuMedia::MakeMrw({.sensorHeight = 3000, .sensorWidth = 2000, .dataSize = 16});
  big.resize(200);
  TXDRScanFormatMRW g;
  const int64_t L2 = (int64_t(big[4]) << 24) | (big[5] << 16) | (big[6] << 8) | big[7];
  EXPECT_EQ(EndOf(g, big, 0), L2 + 12'000'000 - 1);

  // The largest sizes do not overflow.
  Bytes huge = big;
  QuMedia::Poke32(huge, 4, 0xFFFFFFFF, true);
  QuMedia::Poke16(huge, 24, 0xFFFF, true);
  QuMedia::Poke16(huge, 26, 0xFFFF, true);
  EXPECT_EQ(EndOf(g, huge), int64_t(0xFFFFFFFF) + 4 * int64_t(uint32_t(0xFFFFu * 0xFFFFu) / 2) - 1);

  Bytes noHeight = mrw;
  QuMedia::Poke16(noHeight, 26, 0, true);
  EXPECT_FALSE(CheckOf(f, noHeight));
  Bytes noWidth = mrw;
  QuMedia::Poke16(noWidth, 24, 0, true);
  EXPECT_FALSE(CheckOf(f, noWidth));
  Bytes wrongMagic = mrw;
  wrongMagic[0] = 'M';
  EXPECT_FALSE(CheckOf(f, wrongMagic));
  EXPECT_FALSE(CheckOf(f, Bytes(mrw.begin(), mrw.begin() + 6)));  // length cut off
  EXPECT_FALSE(CheckOf(f, Bytes(mrw.begin(), mrw.begin() + 25)));  // sizes cut off
  // Sizes that would put the end before the start.
  Bytes empty(40, 0);
  std::memcpy(empty.data(), "\0MRM", 4);
  empty[25] = 1;
  empty[27] = 1;
  Bytes behind(8, 0x44);
  QuMedia::Append(behind, empty);
  EXPECT_EQ(EndOf(f, behind, 8), -1);
}

TEST(FormatsAvi, RiffSizeGivesTheEnd) {
  Bytes avi = QuMedia::MakeAvi({});
  TXDRScanFormatAVI f;
  EXPECT_EQ(EndOf(f, avi), int64_t(avi.size()) - 1);

  Bytes header = {'R', 'I', 'F', 'F'};
  QuMedia::Put32(header, 1000, false);
  QuMedia::PutText(header, "AVI ");
  Bytes shifted(64, 0);
  QuMedia::Append(shifted, header);
  EXPECT_EQ(EndOf(f, shifted, 64), 64 + 1007);
  EXPECT_EQ(EndOf(f, shifted, 0), -1);

  Bytes wave = header;
  std::memcpy(wave.data() + 8, "WAVE", 4);
  EXPECT_FALSE(CheckOf(f, wave));
  Bytes zero = header;
  QuMedia::Poke32(zero, 4, 0, false);
  EXPECT_FALSE(CheckOf(f, zero));
  QuMedia::Poke32(zero, 4, 0xFFFFFFFF, false);
  EXPECT_EQ(EndOf(f, zero), int64_t(0xFFFFFFFF) + 7);
  EXPECT_FALSE(CheckOf(f, Bytes(header.begin(), header.begin() + 10)));
}

TEST(FormatsMov, RealFilesOfAtoms) {
  struct Case { QuMedia::MovieOptions o; int kind; };
  const Case cases[] = {
      {{.mp4 = false, .ftypSize = 0x14 + 4}, fkMOV},
      {{.mp4 = true, .ftypSize = 0x20}, fkMP4},
      {{.mp4 = true, .ftypSize = 0x1C, .moovFirst = true}, fkMP4},
  };
  for (const Case& c : cases) {
    Bytes mov = QuMedia::MakeMovie(c.o);
    // Whichever of the two classes the extension chose, the brands decide the kind.
    TXDRScanFormatMOV f;
    EXPECT_EQ(EndOf(f, mov), int64_t(mov.size()) - 1);
    EXPECT_EQ(f.Kind, c.kind);
    TXDRScanFormatMP4 g;
    EXPECT_TRUE(CheckOf(g, mov));
    EXPECT_EQ(g.Kind, c.kind);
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
  EXPECT_EQ(f.Kind, fkMOV);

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
  EXPECT_EQ(f.Kind, fkMP4);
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
