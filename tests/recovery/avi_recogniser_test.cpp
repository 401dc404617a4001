// The AVI recogniser: the RIFF size gives the end.
#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/media/media_fixtures.h"
#include "io/byte_search.h"
#include "recovery/avi_recogniser.h"
#include "recogniser_test_helpers.h"

using namespace XDR;
using QuMedia::Bytes;
using QuRecognisers::CheckOf;
using QuRecognisers::EndOf;

TEST(FormatsAvi, RiffSizeGivesTheEnd) {
  Bytes avi = QuMedia::MakeAvi({});
  TXDRScanFormatAVI f;
  // The end is the index of the last byte, so one less than the size.
  EXPECT_EQ(EndOf(f, avi), int64_t(avi.size()) - 1);

  Bytes header = {'R', 'I', 'F', 'F'};
  QuMedia::Put32(header, 1000, false);
  QuMedia::PutText(header, "AVI ");
  Bytes shifted(64, 0);
  QuMedia::Append(shifted, header);
  // A RIFF size of 1000 at offset 64 gives 64 + 8 + 1000 - 1 = 1071, that is 64 + 1007. At offset
  // 0 there is no RIFF, so -1.
  EXPECT_EQ(EndOf(f, shifted, 64), 64 + 1007);
  EXPECT_EQ(EndOf(f, shifted, 0), -1);

  Bytes wave = header;
  std::memcpy(wave.data() + 8, "WAVE", 4);
  // A WAVE form type and a zero size are both refused.
  EXPECT_FALSE(CheckOf(f, wave));
  Bytes zero = header;
  QuMedia::Poke32(zero, 4, 0, false);
  EXPECT_FALSE(CheckOf(f, zero));
  QuMedia::Poke32(zero, 4, 0xFFFFFFFF, false);
  // The largest size ends at 0 + 8 + 0xFFFFFFFF - 1, computed in 64 bits without wrapping.
  EXPECT_EQ(EndOf(f, zero), int64_t(0xFFFFFFFF) + 7);
  // Ten bytes cut off the form type, so the check fails.
  EXPECT_FALSE(CheckOf(f, Bytes(header.begin(), header.begin() + 10)));
}
