// Which granules may continue a JPEG's coded data: the screen that spares the two-piece search a
// decode of the first piece for every granule that cannot be its second.
#include <gtest/gtest.h>

#include <string>

#include "../fixtures/media/media_fixtures.h"
#include "recovery/jpeg_fragments.h"

namespace {

using QuMedia::Bytes;

Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + long(from), b.begin() + long(from + n)); }

TEST(JpegContinuation, OnlyCodedDataPassesAndItsEndIsTold) {
  const Bytes jpeg = QuMedia::PlainJpeg(640, 480, 7);
  const Bytes progressive = QuMedia::PlainJpeg(640, 480, 8, 90, true);
  ASSERT_GT(jpeg.size(), 12000u);
  Bytes tail = Slice(jpeg, jpeg.size() - 2048, 2048);  // the end of the coded data, then foreign bytes
  const Bytes after = QuMedia::RandomBytes(2048, 2);
  tail.insert(tail.end(), after.begin(), after.end());
  std::string text;
  while (text.size() < 4096) text += "A line of text on the card.\n";
  const struct {
    const char* What;
    Bytes Data;
    bool Passes, Ends;
  } cases[] = {
      {"coded data", Slice(jpeg, jpeg.size() / 2, 4096), true, false},
      {"a progressive picture's later scans, their headers included", Slice(progressive, progressive.size() / 2, 8192), true, false},
      {"the end of the coded data", tail, true, true},
      {"the header (frame and table markers)", Slice(jpeg, 0, 4096), false, false},
      {"random bytes", QuMedia::RandomBytes(4096, 1), false, false},
      {"zeros", Bytes(4096, 0), false, false},
      {"erased flash", Bytes(4096, 0xFF), false, false},
      {"text", Bytes(text.begin(), text.begin() + 4096), false, false},
      {"nothing", Bytes(), false, false},
  };
  for (const auto& c : cases) {
    bool ends = !c.Ends;
    EXPECT_EQ(XDR::XCouldContinueJpeg(c.Data.data(), c.Data.size(), &ends), c.Passes) << c.What;
    if (c.Passes) EXPECT_EQ(ends, c.Ends) << c.What;
  }
}

}  // namespace
