/*
 * Tests CRC-32, zlib compression and decompression streams with their output caps and progress
 * reporting, and block helpers that write optionally compressed data at a stream offset together
 * with its CRC. Failures come back as false with a numeric code read through XErrorCode, which is
 * cleared with XClearError before each check; some calls take a last flag that raises instead.
 * Pseudo supplies repeatable, compressible input.
 */
#include "formats/compression.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error_records.h"

using namespace XCore;
using XPlatform::TBytesStream;
using XPlatform::TMemoryStream;

namespace {

// Linear congruential sequence from a fixed seed, so every run gets the same bytes; (x >> 16) % 7
// maps each step to one of the letters 'a' to 'g'.
std::string Pseudo(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) % 7 + 'a');  // compressible but not trivial
  }
  return s;
}

}  // namespace

TEST(Crc32, KnownValues) {
  // The reflected CRC-32 of zlib: "123456789" is the usual check value.
  EXPECT_EQ(CrcOfBuffer("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(CrcOfBuffer("", 0), 0u);
  // The 9 digits sit after two leading bytes, so offset 2 and length 9 must reproduce the check
  // value.
  TXStringStream s("xx123456789yy");
  // Starts non-zero to show that the call overwrites crc rather than adding to it.
  uint32_t crc = 1;
  ASSERT_TRUE(CrcOfStream(s, 2, 9, crc));
  EXPECT_EQ(crc, 0xCBF43926u);
  // Past the end of the stream: CRC 0, false, code 40.
  XClearError();
  EXPECT_FALSE(CrcOfStream(s, 10, 100, crc));
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(XErrorCode(), 40u);
}

TEST(ZLibStreams, DefaultLevelHeaderAndRoundTrip) {
  std::string data = Pseudo(300000);
  std::string packed = ZCompress(data, zcDefault);
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(packed[0]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(packed[1]), 0x9C);
  std::string back;
  ASSERT_TRUE(ZDecompress(packed, back));
  EXPECT_EQ(back, data);
  // Corrupt data: false, and what was decoded stays a prefix of the original.
  std::string broken = packed.substr(0, packed.size() / 2);
  std::string part;
  EXPECT_FALSE(ZDecompress(broken, part));
  EXPECT_EQ(data.compare(0, part.size(), part), 0);
  // Output bound.
  EXPECT_FALSE(ZDecompress(packed, part, 1000));
}

TEST(ZLibStreams, DecompressionCopyToCountsProducedBytes) {
  std::string data = Pseudo(200000);
  std::string packed = ZCompress(data);
  TBytesStream src(packed.data(), packed.size());
  TXZDecompressionStream z(src);
  TMemoryStream out;
  // The answer is the number of decompressed bytes written, not the number of packed bytes read.
  EXPECT_EQ(z.CopyTo(out, nullptr, static_cast<int64_t>(packed.size())), static_cast<int64_t>(data.size()));
  EXPECT_EQ(std::string(out.Bytes().begin(), out.Bytes().end()), data);
}

// The inflate loop every reader of zlib data goes through: it stops before the read that would take
// the output past the cap, so what is kept is whole reads; CopyTo makes that an error.
TEST(ZLibStreams, InflateStopsBeforeTheReadThatPassesTheCap) {
  const std::string data = Pseudo(10000);
  const std::string packed = ZCompress(data);
  struct Case {
    int64_t limit;
    int32_t chunk;
    int64_t answer;
    int64_t kept;
  } cases[] = {
      {-1, 4096, 10000, 10000}, {10000, 4096, 10000, 10000}, {9999, 4096, -1, 8192},
      {4096, 4096, -1, 4096},   {4095, 4096, -1, 0},         {9999, 1000, -1, 9000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", reads of " << c.chunk);
    TBytesStream src(packed.data(), packed.size());
    TXZDecompressionStream z(src);
    TMemoryStream out;
    EXPECT_EQ(z.InflateTo(out, c.limit, c.chunk), c.answer);
    ASSERT_EQ(out.GetSize(), c.kept);
    EXPECT_EQ(data.compare(0, size_t(c.kept), std::string(out.Bytes().begin(), out.Bytes().end())), 0);
    // A fresh source and decoder are used, because the first pair has already consumed the packed
    // data.
    TBytesStream again(packed.data(), packed.size());
    TXZDecompressionStream z2(again);
    TMemoryStream out2;
    if (c.answer < 0) {
      // Where InflateTo answers -1, CopyTo raises EReadError instead.
      EXPECT_THROW(z2.CopyTo(out2, nullptr, 0, c.limit), XPlatform::EReadError);
    } else {
      EXPECT_EQ(z2.CopyTo(out2, nullptr, 0, c.limit), c.answer);
    }
  }
}

TEST(ZLibStreams, PercentRoundsHalfToEven) {
  struct Case {
    int64_t done, total;
    int percent;
  } cases[] = {{0, 100, 0}, {1, 200, 0}, {3, 200, 2}, {5, 200, 2}, {7, 200, 4}, {200, 200, 100}, {5, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(PercentOf(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(BlockOperations, WriteAndReadBackWithCrc) {
  std::string data = Pseudo(5000);
  // Level 0 stores the bytes as they are, and level 2 compresses them.
  for (int level : {0, 2}) {
    TMemoryStream dest;
    dest.WriteBuffer("HEAD", 4);
    TXBlockResult r;
    ASSERT_TRUE(WriteBlockCrc(dest, data.data(), static_cast<int64_t>(data.size()), level, nullptr, r));
    // The block starts right after the 4 bytes of "HEAD".
    EXPECT_EQ(r.Offset, 4);
    EXPECT_EQ(r.Crc, CrcOfBuffer(data.data(), static_cast<int64_t>(data.size())));
    EXPECT_EQ(r.Size, dest.GetSize() - 4);
    if (level == 0) {
      EXPECT_EQ(r.Size, static_cast<int64_t>(data.size()));
    }
    if (level == 2) {
      EXPECT_LT(r.Size, static_cast<int64_t>(data.size()));
    }
    TMemoryStream back;
    // The fourth argument tells the reader whether to inflate, which matches whether the block was
    // written compressed.
    ASSERT_TRUE(ReadBlockCrc(dest, r.Offset, r.Size, level != 0, r.Crc, nullptr, back));
    EXPECT_EQ(std::string(back.Bytes().begin(), back.Bytes().end()), data);
    // A wrong CRC is error 41.
    TMemoryStream again;
    XClearError();
    // Flipping one bit of the expected CRC makes the read fail with code 41.
    EXPECT_FALSE(ReadBlockCrc(dest, r.Offset, r.Size, level != 0, r.Crc ^ 1, nullptr, again));
    EXPECT_EQ(XErrorCode(), 41u);
    // The same failure raises EXError when the last argument is true.
    EXPECT_THROW(ReadBlockCrc(dest, r.Offset, r.Size, level != 0, r.Crc ^ 1, nullptr, again, true), EXError);
  }
}

TEST(BlockOperations, EmptyBlocksAndBadRanges) {
  TMemoryStream dest;
  dest.WriteBuffer("abc", 3);
  TXBlockResult r;
  // An empty block writes nothing and leaves the stream at 3 bytes.
  ASSERT_TRUE(WriteBlock(dest, "", 0, 2, nullptr, r));
  EXPECT_EQ(r.Size, 0);
  EXPECT_EQ(dest.GetSize(), 3);
  TMemoryStream back;
  ASSERT_TRUE(ReadBlockCrc(dest, 1, 0, true, 0, nullptr, back));
  EXPECT_EQ(back.GetSize(), 0);
  std::string s = "x";
  // A zero-length read replaces the string's old "x" with "".
  ASSERT_TRUE(ReadBlockString(dest, 1, 0, false, nullptr, s));
  EXPECT_EQ(s, "");
  // Offset 1 and length 2 of "abc" give "bc".
  ASSERT_TRUE(ReadBlockString(dest, 1, 2, false, nullptr, s));
  EXPECT_EQ(s, "bc");
  // A stored size beyond the stream fails with 44 and allocates nothing.
  XClearError();
  EXPECT_FALSE(ReadBlock(dest, 1, int64_t(1) << 40, false, nullptr, back));
  EXPECT_EQ(XErrorCode(), 44u);
  // Garbage that is no zlib stream: 44.
  XClearError();
  // The 3 raw bytes are read as compressed, so inflating them fails.
  EXPECT_FALSE(ReadBlock(dest, 0, 3, true, nullptr, back));
  EXPECT_EQ(XErrorCode(), 44u);
}

#include "core/workers.h"

// Progress here runs up to a position of 1000 at 100 %, and sections scale each call's share:
// BeginSection(50) confines a call to half of the remaining range.
TEST(ZLibStreams, CompressionReportsPercentOfTheInputToTheWorker) {
  TXWorker* worker = XCreate<TXWorker>();
  std::string data = Pseudo(1 << 20);
  TXStringStream src(data);
  TMemoryStream out;
  {
    TXZCompressionStream z(out, zcDefault);
    TXStringStream half(data.substr(0, data.size() / 2));
    // The position reflects the input given to this call, so consuming all of half the data reads
    // as the end.
    z.CopyFrom(half, 0, worker);
    // Half of this call's input: 100 % of it, so the position is at its end.
    EXPECT_EQ(worker->GetProgress()->GetPosition(), 1000);
  }
  worker->GetProgress()->Reset();
  {
    TXBlockResult r;
    TMemoryStream dest;
    worker->GetProgress()->BeginSection(50);
    // Compressing the whole input fills its 50 section, which is 500 of 1000.
    ASSERT_TRUE(WriteBlock(dest, data.data(), static_cast<int64_t>(data.size()), zcDefault, worker, r));
    EXPECT_EQ(worker->GetProgress()->GetPosition(), 500);  // all of the first half section
    worker->GetProgress()->EndSection();
    TMemoryStream back;
    worker->GetProgress()->BeginSection(50);
    ASSERT_TRUE(ReadBlock(dest, r.Offset, r.Size, true, worker, back));
    // The second section, spent on inflating, carries the position on to 1000.
    EXPECT_EQ(worker->GetProgress()->GetPosition(), 1000);
    EXPECT_EQ(back.GetSize(), static_cast<int64_t>(data.size()));
  }
  XFree(worker);
}
