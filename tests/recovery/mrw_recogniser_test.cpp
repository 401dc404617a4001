// The MRW recogniser: the header sizes give the end.
#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/media/media_fixtures.h"
#include "io/byte_search.h"
#include "recovery/mrw_recogniser.h"
#include "recogniser_test_helpers.h"

using namespace XDR;
using QuMedia::Bytes;
using QuRecognisers::CheckOf;
using QuRecognisers::EndOf;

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
