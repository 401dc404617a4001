/*
 * Tests the streams a card is read through: TXCustomBufStream caching an inner stream in aligned
 * windows, TXBufFileStream reading a file in windows with direct reads for large requests, the
 * guarded helpers that turn unreadable bytes into zeros, TXSubStream and TXBlockStream presenting
 * a window or a list of intervals as one file, and TXSearch over a stream. File-backed cases
 * install a FaultyReader through ReaderScope that counts calls, records their offsets and injects
 * EIO, slow, short or vanishing reads, so each test checks both the bytes returned and how many
 * card reads produced them.
 */
#include "io/card_streams.h"

#include <gtest/gtest.h>

#include <random>

#include "core/workers.h"
#include "io/byte_search.h"
#include "io_fixture.h"

using namespace XCore;
using namespace iotest;
using XPlatform::TMemoryStream;

namespace {

// A 256 KiB window, four 64 KiB pieces, which the direct-piece case relies on.
constexpr int32_t kWindow = 262144;

// Sizes the stream and writes PatternByte(i) at each offset i, so any byte read can be checked
// against its offset.
void FillPattern(TMemoryStream& s, int64_t size) {
  s.SetSize(size);
  for (int64_t i = 0; i < size; ++i) s.Memory()[i] = PatternByte(i);
}

}  // namespace

// ---- the read cache --------------------------------------------------------------------------

TEST(BufStream, ReadsAnyRangeAndStopsAtTheEnd) {
  TMemoryStream inner;
  FillPattern(inner, 10000);
  TXCustomBufStream s(&inner, 4096, false);
  EXPECT_EQ(s.GetSize(), 10000);
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const int64_t at = rng() % 10000;
    // Starts run up to 9999 and lengths up to 8999, so many reads run past the end.
    const int32_t want = static_cast<int32_t>(rng() % 9000);
    std::vector<uint8_t> got(static_cast<size_t>(want) + 1, 0xEE);
    ASSERT_EQ(s.Seek(at, TSeekOrigin::soBeginning), at);
    const int32_t n = s.Read(got.data(), want);
    // Only what is left is returned: at 9500 asking 3000 gives 500, and the position moves by
    // exactly that.
    ASSERT_EQ(n, std::min<int64_t>(want, 10000 - at));
    for (int32_t k = 0; k < n; ++k) ASSERT_EQ(got[k], PatternByte(at + k)) << at << "+" << k;
    ASSERT_EQ(s.Position(), at + n);
  }
  // Windows are aligned to the buffer size.
  s.Seek(5000, TSeekOrigin::soBeginning);
  uint8_t b;
  s.Read(&b, 1);
  // 5000 lies in the second 4096-byte window, which starts at 4096.
  EXPECT_EQ(s.BufferStart(), 4096);
}

TEST(BufStream, ReadAtTheEndAnswersZeroWithCode39NotRaised) {
  TMemoryStream inner;
  FillPattern(inner, 100);
  TXCustomBufStream s(&inner, 512, false);
  ReaderScope scope({});
  uint8_t buf[10];
  s.Seek(100, TSeekOrigin::soBeginning);
  EXPECT_EQ(s.Read(buf, 10), 0);
  // The read at the end answers 0 and records errReadPastEnd without raising.
  EXPECT_EQ(XErrorCode(), errReadPastEnd);
  // Escalated, it raises.
  TXErrorEscalation esc;
  // Putting errReadPastEnd in the escalation's raise set turns the same read into an EXError.
  esc.Raise = EscalationSet({errReadPastEnd});
  XSetEscalation(esc);
  EXPECT_THROW(s.Read(buf, 10), EXError);
}

TEST(BufStream, SeeksFollowTheirOrigins) {
  TMemoryStream inner;
  FillPattern(inner, 1000);
  TXCustomBufStream s(&inner, 512, false);
  struct Case { int64_t offset; TSeekOrigin origin; int64_t expected; };
  // Seeks are clamped to 0 through the size: 5000 from the start gives 1000; from the end the
  // offset counts back whichever its sign, so 4 and -4 both give 996, and 5000 back clamps to 0.
  const Case cases[] = {
      {10, TSeekOrigin::soBeginning, 10},  {5000, TSeekOrigin::soBeginning, 1000},
      {990, TSeekOrigin::soBeginning, 990}, {20, TSeekOrigin::soCurrent, 1000},
      {0, TSeekOrigin::soEnd, 1000},        {4, TSeekOrigin::soEnd, 996},
      {-4, TSeekOrigin::soEnd, 996},        {5000, TSeekOrigin::soEnd, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset;
  // A user-given size limits reading.
  s.SetSize(600);
  s.Seek(590, TSeekOrigin::soBeginning);
  uint8_t buf[64];
  // From 590 with a size of 600, only 10 of the 64 bytes come back.
  EXPECT_EQ(s.Read(buf, 64), 10) << "nothing past the size, as the position says";
  EXPECT_EQ(s.Position(), 600);
}

TEST(BufStream, WritesGoThroughToTheInnerStream) {
  TMemoryStream inner;
  FillPattern(inner, 2000);
  TXCustomBufStream s(&inner, 512, false);
  s.Seek(1000, TSeekOrigin::soBeginning);
  EXPECT_EQ(s.Write("abcd", 4), 4);
  // The write lands in the inner stream at once, and the read below sees it through the cache.
  EXPECT_EQ(0, memcmp(inner.Memory() + 1000, "abcd", 4));
  s.Seek(1000, TSeekOrigin::soBeginning);
  char back[4];
  s.Read(back, 4);
  EXPECT_EQ(0, memcmp(back, "abcd", 4));
  s.Seek(2000, TSeekOrigin::soBeginning);
  // Writing at the end grows the inner stream to 2000 + 2 = 2002.
  EXPECT_EQ(s.Write("xy", 2), 2);
  EXPECT_EQ(inner.GetSize(), 2002);
}

TEST(BufFileStream, SequentialReadingIssuesOneAlignedReadPerWindow) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 4 * kWindow + 1000);
  FaultyReader fr;
  ReaderScope scope(fr.Reader());
  TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
  std::vector<uint8_t> all(4 * kWindow + 1000), chunk(1000);
  int64_t at = 0;
  // Reads 1000 bytes at a time until Read gives 0, copying each piece to its offset.
  for (int32_t n; (n = s.Read(chunk.data(), 1000)) > 0; at += n) memcpy(all.data() + at, chunk.data(), n);
  EXPECT_EQ(at, 4 * kWindow + 1000);
  EXPECT_EQ(all, PatternBytes(4 * kWindow + 1000));
  // One read per window; the short last one is followed by one read that finds the end.
  EXPECT_EQ(fr.S->Offsets, (std::vector<int64_t>{0, kWindow, 2 * kWindow, 3 * kWindow, 4 * kWindow, 4 * kWindow + 1000}));
}

TEST(BufFileStream, SequentialReadingOfAnySizeReadsEachByteOnceWithinWindows) {
  TempDir dir;
  const int64_t size = 4 * kWindow + 5000;
  const std::string name = PatternFile(dir, "card.img", size);
  const std::vector<uint8_t> expected = PatternBytes(size);
  // Reader sizes around the direct-read limit, off window boundaries, and a block stream's runs.
  for (int32_t piece : {1000, 20000, 32768, 40000, 65536, 300000}) {
    for (int64_t from : {int64_t{0}, int64_t{12345}}) {
      FaultyReader fr;
      std::vector<std::pair<int64_t, int64_t>> reads;  // offset, bytes asked
      TXCardReader inner = fr.Reader();
      // Wraps the injected reader so every call's offset and length are logged before it runs.
      ReaderScope scope([&](int fd, void* b, size_t n, int64_t at) {
        reads.emplace_back(at, static_cast<int64_t>(n));
        return inner(fd, b, n, at);
      });
      TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
      s.Seek(from, TSeekOrigin::soBeginning);
      std::vector<uint8_t> all, chunk(static_cast<size_t>(piece));
      for (int32_t n; (n = s.Read(chunk.data(), piece)) > 0;) all.insert(all.end(), chunk.begin(), chunk.begin() + n);
      ASSERT_TRUE(std::equal(all.begin(), all.end(), expected.begin() + from, expected.end()) && all.size() == size_t(size - from))
          << "pieces of " << piece << " from " << from;
      int64_t asked = 0;
      for (auto [at, n] : reads) {
        if (at >= size) continue;  // the read that finds the end
        // The first and last byte of each read must lie in one window: at / kWindow equals (at + n
        // - 1) / kWindow.
        EXPECT_EQ(at / kWindow, (at + n - 1) / kWindow) << "a read crosses a window boundary at " << at;
        // Bytes asked are counted only up to the file's end, so a short tail read counts what the
        // file holds.
        asked += std::min(n, size - at);
      }
      // A total above the file's size would mean some bytes were read twice.
      EXPECT_LE(asked, size) << "pieces of " << piece << " from " << from << ": bytes read twice";
    }
  }
}

// Small reads that follow a direct read inside its window cost one card read in all, and read
// what a fresh stream reads.
TEST(BufFileStream, SmallReadsAfterADirectReadFillTheRestOfItsWindowOnce) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 2 * kWindow);
  const std::vector<uint8_t> expected = PatternBytes(2 * kWindow);
  FaultyReader fr;
  ReaderScope scope(fr.Reader());
  TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
  std::vector<uint8_t> big(40000);
  // 40,000 bytes at once is a direct read and costs one reader call.
  ASSERT_EQ(s.Read(big.data(), 40000), 40000);
  ASSERT_EQ(fr.S->Calls, 1);
  std::vector<uint8_t> small(1000);
  // A thousand one-byte reads right after it; the single extra call fills the window from 40,000
  // on.
  for (uint8_t& b : small) ASSERT_EQ(s.Read(&b, 1), 1);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), expected.begin() + 40000));
  EXPECT_EQ(fr.S->Calls, 2) << "1,000 one-byte reads after a direct read";
  EXPECT_EQ(fr.S->Offsets.back(), 40000) << "the window's head is not read again";
  // Going back before the direct read's end refills the whole window once.
  s.Seek(100, TSeekOrigin::soBeginning);
  ASSERT_EQ(s.Read(small.data(), 1000), 1000);
  EXPECT_TRUE(std::equal(small.begin(), small.end(), expected.begin() + 100));
  EXPECT_EQ(fr.S->Calls, 3);
}

// Both ways of reading stop at Size, also when the card goes on after it.
TEST(BufFileStream, DirectAndBufferedReadsBothStopAtSize) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 2 * kWindow);
  const std::vector<uint8_t> expected = PatternBytes(2 * kWindow);
  // Size ends 50,000 bytes into the second window, though the file goes on to 2 * kWindow.
  const int64_t size = kWindow + 50000;
  struct Case {
    int64_t At;
    int32_t Count;
  };
  // Starts just before Size, straddling it, at the second window's start, or at 0 across both
  // windows, with counts below and above the direct-read size; the expected count is min(Count,
  // Size - At), e.g. 100 for the first case.
  const Case cases[] = {{size - 100, 1000},   {size - 40000, 100000}, {size - 1, 40000},
                        {kWindow, 100000},    {0, 2 * kWindow},       {size - 60000, 40000}};
  for (const Case& c : cases) {
    FaultyReader fr;
    ReaderScope scope(fr.Reader());
    TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
    s.SetSize(size);
    // Once with the window in the buffer, once without.
    for (bool warm : {false, true}) {
      // The warm pass reads one byte at the start first, so the window is in the buffer before the
      // measured read.
      if (warm) {
        uint8_t b;
        s.Seek(c.At, TSeekOrigin::soBeginning);
        ASSERT_EQ(s.Read(&b, 1), 1);
      }
      s.Seek(c.At, TSeekOrigin::soBeginning);
      std::vector<uint8_t> buf(static_cast<size_t>(c.Count), 0xEE);
      const int64_t want = std::min<int64_t>(c.Count, size - c.At);
      ASSERT_EQ(s.Read(buf.data(), c.Count), want) << c.At << "+" << c.Count << (warm ? " warm" : " cold");
      EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + want, expected.begin() + c.At));
      EXPECT_EQ(s.Position(), c.At + want);
    }
  }
}

TEST(BufFileStream, ShortReadsAreCompletedAndNeverLoop) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 3000);
  FaultyReader fr;
  fr.S->MaxChunk = 100;  // a reader that gives 100 bytes per call
  ReaderScope scope(fr.Reader());
  TXBufFileStream s(name, XPlatform::fmOpenRead, 4096);
  std::vector<uint8_t> got(3000);
  // Reader calls of 100 bytes each are repeated until the request is met: all 3000 bytes come
  // back.
  EXPECT_EQ(s.Read(got.data(), 3000), 3000);
  EXPECT_EQ(got, PatternBytes(3000));
  // A size beyond the file: the missing bytes read as zeros, and reading ends.
  s.SetSize(10000);
  s.Seek(2990, TSeekOrigin::soBeginning);
  std::vector<uint8_t> tail(7010, 0xEE);
  // From 2990, 10 file bytes and 7000 zeros make up the full 7010, and the read ends instead of
  // retrying at the file's end.
  EXPECT_EQ(s.Read(tail.data(), 7010), 7010);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(tail[i], PatternByte(2990 + i));
  for (int i = 10; i < 7010; ++i) ASSERT_EQ(tail[i], 0) << i;
}

TEST(BufFileStream, AFailedWindowReadsAsZerosAndIsNotReadAgain) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 3 * kWindow);
  FaultyReader fr;
  // The EIO lies 5 bytes into the second window.
  fr.S->EioAt = kWindow + 5;
  ReaderScope scope(fr.Reader());
  TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
  std::vector<uint8_t> buf(100);
  s.Seek(kWindow + 10, TSeekOrigin::soBeginning);
  try {
    s.Read(buf.data(), 100);
    FAIL() << "a failed window raises";
  } catch (const EXError& e) {
    // The first read of the failed window raises errReadFailed, with EIO kept as the error's
    // value.
    EXPECT_EQ(e.Code, errReadFailed);
  }
  EXPECT_EQ(XErrorData()->Value, EIO);
  const int calls = fr.S->Calls;
  s.Seek(kWindow + 10, TSeekOrigin::soBeginning);
  // Read again, the window gives zeros without a new reader call.
  EXPECT_EQ(s.Read(buf.data(), 100), 100);
  EXPECT_EQ(buf, std::vector<uint8_t>(100, 0));
  EXPECT_EQ(fr.S->Calls, calls) << "the failed window is not read again";
  // The windows around it read normally.
  s.Seek(2 * kWindow, TSeekOrigin::soBeginning);
  s.Read(buf.data(), 100);
  // The third window reads its pattern bytes.
  EXPECT_EQ(buf[1], PatternByte(2 * kWindow + 1));
}

TEST(BufFileStream, WholeWindowReadsGoStraightToTheCallerWithTheSameFaults) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 3 * kWindow);
  FaultyReader fr;
  fr.S->EioAt = kWindow + 7;
  ReaderScope scope(fr.Reader());
  TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
  std::vector<uint8_t> buf(3 * kWindow, 0xEE);
  // One read of three windows: the first reaches the caller, then the second fails and raises.
  EXPECT_THROW(s.Read(buf.data(), 3 * kWindow), EXError);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + kWindow), PatternBytes(kWindow));
  EXPECT_EQ(s.BufferStart(), kWindow) << "the failed window is the buffer's";
  const int calls = fr.S->Calls;
  s.Seek(kWindow, TSeekOrigin::soBeginning);
  // From kWindow again, the failed window gives zeros from the buffer, and only the third window
  // costs a reader call.
  EXPECT_EQ(s.Read(buf.data(), 2 * kWindow), 2 * kWindow);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + kWindow), std::vector<uint8_t>(kWindow, 0));
  EXPECT_TRUE(std::equal(buf.begin() + kWindow, buf.begin() + 2 * kWindow, PatternBytes(3 * kWindow).begin() + 2 * kWindow));
  EXPECT_EQ(fr.S->Calls, calls + 1) << "only the third window is read";
}

TEST(BufFileStream, AFailedDirectPieceLeavesItsWindowWithTheGoodHeadAndIsNotReadAgain) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 2 * kWindow);
  const std::vector<uint8_t> expected = PatternBytes(2 * kWindow);
  FaultyReader fr;
  const int64_t bad = 2 * 65536 + 100;  // inside the third 64 KiB piece of the first window
  fr.S->EioAt = bad;
  ReaderScope scope(fr.Reader());
  TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
  std::vector<uint8_t> piece(65536, 0xEE);
  // Two 64 KiB reads succeed from the first window's first two pieces.
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(s.Read(piece.data(), 65536), 65536);
    ASSERT_TRUE(std::equal(piece.begin(), piece.end(), expected.begin() + k * 65536));
  }
  // The third piece covers the bad offset and raises with EIO.
  EXPECT_THROW(s.Read(piece.data(), 65536), EXError);
  EXPECT_EQ(XErrorData()->Value, EIO);
  EXPECT_EQ(s.BufferStart(), 0) << "the failed window is the buffer's";
  const int calls = fr.S->Calls;
  // Counts recorded reads whose 64 KiB span from their offset covers the bad offset.
  auto coverBad = [&] {
    int n = 0;
    for (int64_t at : fr.S->Offsets) n += at <= bad && bad < at + 65536;
    return n;
  };
  // The window reads back as it was first seen where the card gave it, zeros where it did not.
  std::vector<uint8_t> window(kWindow, 0xEE);
  s.Seek(0, TSeekOrigin::soBeginning);
  // The whole first window read back: the first 128 KiB as the card gave them, the rest zeros.
  ASSERT_EQ(s.Read(window.data(), kWindow), kWindow);
  EXPECT_TRUE(std::equal(window.begin(), window.begin() + 2 * 65536, expected.begin()));
  EXPECT_EQ(std::vector<uint8_t>(window.begin() + 2 * 65536, window.end()), std::vector<uint8_t>(kWindow - 2 * 65536, 0));
  EXPECT_EQ(fr.S->Calls, calls) << "the failed window is not read again";
  EXPECT_EQ(coverBad(), 1) << "the bad sector was read once";
  // The next window reads normally.
  ASSERT_EQ(s.Read(piece.data(), 65536), 65536);
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), expected.begin() + kWindow));
}

// ---- guarded reads ---------------------------------------------------------------------------

TEST(GuardedReads, UnreadableBytesReadAsZerosAndTheCallerGoesOn) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 2 * kWindow);
  FaultyReader fr;
  fr.S->EioAt = 100;
  ReaderScope scope(fr.Reader());
  TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
  uint8_t buf[8];
  memset(buf, 0xEE, sizeof buf);
  // 50 to 57 lies in the window holding the EIO at 100, so ReadAt answers true with zeros and
  // records errReadFailed.
  EXPECT_TRUE(ReadAt(s, buf, 8, 50));
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(XErrorCode(), errReadFailed);
  uint8_t b = 0xEE;
  // A byte in the next window reads normally.
  EXPECT_TRUE(ReadByteAt(s, kWindow + 3, b));
  EXPECT_EQ(b, PatternByte(kWindow + 3));
  // ReadAt answers false at the end (2 * kWindow) and at -1; SeekInside accepts only offsets below
  // the size.
  EXPECT_FALSE(ReadAt(s, buf, 8, 2 * kWindow));
  EXPECT_FALSE(ReadAt(s, buf, 8, -1));
  EXPECT_FALSE(SeekInside(s, 2 * kWindow));
  EXPECT_TRUE(SeekInside(s, 2 * kWindow - 4));
  EXPECT_TRUE(ReadNext(s, buf, 4)) << "four bytes ending exactly at the end";
  // At the end, ReadNext and ReadByte answer false.
  EXPECT_FALSE(ReadNext(s, buf, 1));
  EXPECT_FALSE(ReadByte(s, b));
}

TEST(GuardedReads, AnEscalatedCodeStopsTheCaller) {
  TempDir dir;
  const std::string name = PatternFile(dir, "card.img", 2 * kWindow);
  FaultyReader fr;
  fr.S->VanishAfter = 1;  // the card is pulled out after the first read
  ReaderScope scope(fr.Reader());
  TXErrorEscalation esc;
  // errDriveAbsent is put in the raise set.
  esc.Raise = EscalationSet({errDriveAbsent});
  XSetEscalation(esc);
  TXBufFileStream s(name, XPlatform::fmOpenRead, kWindow);
  uint8_t buf[8];
  // The first read comes before the card vanishes and succeeds.
  EXPECT_TRUE(ReadAt(s, buf, 8, 0));
  try {
    // The second window's read finds the card gone; with the code escalated, ReadAt raises instead
    // of answering false.
    ReadAt(s, buf, 8, kWindow);
    FAIL() << "code 11 is escalated";
  } catch (const EXError& e) {
    EXPECT_EQ(e.Code, errDriveAbsent);
  }
}

// ---- window and block streams ----------------------------------------------------------------

TEST(SubStream, ShowsExactlyItsWindow) {
  TMemoryStream inner;
  FillPattern(inner, 1000);
  // A window of 100 bytes starting at offset 300 of the inner stream.
  TXSubStream w(&inner, 100, 300, false);
  EXPECT_EQ(w.GetSize(), 100);
  std::vector<uint8_t> got(500);
  EXPECT_EQ(w.Read(got.data(), 500), 100);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(got[i], PatternByte(300 + i));
  EXPECT_EQ(w.Read(got.data(), 500), 0);
  EXPECT_EQ(w.Seek(10, TSeekOrigin::soBeginning), 10);
  EXPECT_EQ(w.Seek(5, TSeekOrigin::soCurrent), 15);
  EXPECT_EQ(w.Seek(0, TSeekOrigin::soEnd), 100);
  w.SetSize(5000);
  // SetSize is clamped to what the inner stream holds past the start, 1000 - 300 = 700, and a
  // negative size becomes 0.
  EXPECT_EQ(w.GetSize(), 700) << "kept inside the inner stream";
  w.SetSize(-3);
  EXPECT_EQ(w.GetSize(), 0);
}

namespace {

// The file a list of intervals describes, taken byte by byte from the pattern.
std::vector<uint8_t> Expected(const TXBlocks& b) {
  // Concatenates the pattern bytes of each interval in list order: the file the block stream must
  // present.
  std::vector<uint8_t> v;
  for (const TXBlock& i : b)
    for (int64_t k = 0; k < i.Size; ++k) v.push_back(PatternByte(i.Offset + k));
  return v;
}

}  // namespace

TEST(BlockStream, ReadsTheIntervalsAsOneFile) {
  TMemoryStream card;
  FillPattern(card, 10000);
  TXBlocks blocks;
  blocks.Add(1000, 10);
  blocks.Add(5000, 5);
  // A 512-byte cache sits between the block stream and the card.
  TXCustomBufStream cache(&card, 512, false);
  TXBlockStream s(&cache, blocks);
  // The size is the intervals' total, 10 + 5 = 15.
  EXPECT_EQ(s.GetSize(), 15);
  std::vector<uint8_t> got(20, 0xEE);
  EXPECT_EQ(s.Seek(0, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(s.Read(got.data(), 20), 15);
  got.resize(15);
  EXPECT_EQ(got, Expected(blocks));
  // The cursor ends one byte past the last interval.
  EXPECT_EQ(s.Cursor().Logical, 15);
  // Absolute is the card offset just past the last byte, 5000 + 5 = 5005, in interval 1.
  EXPECT_EQ(s.Cursor().Absolute, 5005);
  EXPECT_EQ(s.Cursor().Index, 1);
  EXPECT_EQ(s.Read(got.data(), 1), 0) << "nothing past the end of the file";
  // Across the interval boundary.
  EXPECT_EQ(s.Seek(9, TSeekOrigin::soBeginning), 9);
  uint8_t two[2];
  // Logical bytes 9 and 10 straddle the intervals: card offsets 1009 and 5000.
  EXPECT_EQ(s.Read(two, 2), 2);
  EXPECT_EQ(two[0], PatternByte(1009));
  EXPECT_EQ(two[1], PatternByte(5000));
  EXPECT_EQ(s.Cursor().Absolute, 5001);
  // 3 from the end gives 15 - 3 = 12.
  EXPECT_EQ(s.Seek(3, TSeekOrigin::soEnd), 12);
}

TEST(BlockStream, RandomReadsMatchTheBytesOfTheIntervals) {
  TMemoryStream card;
  FillPattern(card, 4 << 20);
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    TXBlocks blocks;
    // 1 to 12 intervals with random starts in the first half of the 4 MiB card and lengths up to
    // 300,000.
    for (int i = 0, n = 1 + rng() % 12; i < n; ++i) blocks.Add(rng() % (4 << 20) / 2, 1 + rng() % 300000);
    const std::vector<uint8_t> expected = Expected(blocks);
    TXCustomBufStream cache(&card, kWindow, false);
    TXBlockStream s(&cache, blocks);
    for (int i = 0; i < 30; ++i) {
      // Offsets run up to 10 past the total, so some reads start beyond the end and must give 0.
      const int64_t at = rng() % (blocks.TotalSize + 10);
      const int32_t want = static_cast<int32_t>(rng() % 400000);
      std::vector<uint8_t> got(static_cast<size_t>(want));
      s.Seek(at, TSeekOrigin::soBeginning);
      const int32_t n = s.Read(got.data(), want);
      ASSERT_EQ(n, std::max<int64_t>(0, std::min<int64_t>(want, blocks.TotalSize - at)));
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, expected.begin() + std::min<int64_t>(at, blocks.TotalSize)));
      // Unless the read reached the end, the cursor's card offset must equal what Locate gives for
      // the next logical byte.
      if (at + n < blocks.TotalSize) {
        int32_t index;
        ASSERT_EQ(s.Cursor().Absolute, blocks.Locate(at + n, index));
      }
    }
  }
}

// ---- byte search -----------------------------------------------------------------------------

TEST(Search, FindsTheFirstWholeMatch) {
  struct Case { std::string text, pattern; int64_t from, to, expected; };
  // to is the last offset a match may cover: 'abc' at 0 covers 0 to 2, so to 1 finds nothing and
  // to 2 finds it; an empty pattern matches at from.
  const Case cases[] = {
      {"aaab", "aab", 0, 100, 1},
      {"abcabc", "abc", 1, 100, 3},
      {"abcabc", "abc", 0, 1, -1},   // must lie whole at or before to
      {"abcabc", "abc", 0, 2, 0},
      {"xyz", "q", 0, 100, -1},
      {"xyz", "", 1, 100, 1},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    s.WriteBuffer(c.text.data(), static_cast<int64_t>(c.text.size()));
    TXSearch search(&s);
    EXPECT_EQ(search.Find(c.pattern, c.from, c.to), c.expected) << c.text << " / " << c.pattern;
  }
}

TEST(Search, CopiesWhatItReadAndAcrossPieces) {
  TMemoryStream s;
  FillPattern(s, 200000);
  const int64_t at = 65536 - 2;  // the pattern straddles a 64 KiB piece boundary
  memcpy(s.Memory() + at, "<xml>", 5);
  TMemoryStream copy;
  TXSearch search(&s);
  // With CopyStream set, the bytes read from from on are copied to it as the search goes.
  search.CopyStream = &copy;
  EXPECT_EQ(search.Find("<xml>", 100, 199999), at);
  // CopiedTo is the match's last byte, at + 4, so the copy holds at + 5 - 100 bytes starting from
  // offset 100.
  EXPECT_EQ(search.CopiedTo, at + 4);
  ASSERT_EQ(copy.GetSize(), at + 5 - 100);
  EXPECT_EQ(0, memcmp(copy.Memory(), s.Memory() + 100, static_cast<size_t>(copy.GetSize())));
  EXPECT_TRUE(search.MatchAt("<xml>", at));
  EXPECT_FALSE(search.MatchAt("<xml>", at + 1));
  // A match at 199998 would need bytes past 200,000.
  EXPECT_FALSE(search.MatchAt("<xml>", 199998)) << "past the end";
  memset(s.Memory() + 1000, 0xFF, 100000);
  // 100,000 bytes from 1000 are all 0xFF; one more reaches a pattern byte, and 10 from 199995 run
  // past the end.
  EXPECT_TRUE(search.AllEqual(0xFF, 100000, 1000));
  EXPECT_FALSE(search.AllEqual(0xFF, 100001, 1000));
  EXPECT_FALSE(search.AllEqual(0xFF, 10, 199995));
}

TEST(Search, StopsWhenTerminated) {
  TMemoryStream s;
  FillPattern(s, 300000);
  memcpy(s.Memory() + 250000, "needle", 6);
  TXSearch search(&s);
  int checks = 0;
  // The callback answers true from its third call on, so Find stops before 250,000 and ReadByteAt
  // answers false.
  search.Terminated = [&checks] { return ++checks > 2; };
  EXPECT_EQ(search.Find("needle", 0, 300000), -1);
  uint8_t b;
  EXPECT_FALSE(search.ReadByteAt(0, b));
  search.Terminated = nullptr;
  EXPECT_EQ(search.Find("needle", 0, 300000), 250000);

  XRef<TXWorker> worker = XMake<TXWorker>(cmCounted);
  search.Worker = worker.get();
  EXPECT_EQ(search.Find("needle", 0, 300000), 250000);
  // Cancelling the worker stops Find the way Terminated does.
  worker->Cancel();
  EXPECT_EQ(search.Find("needle", 0, 300000), -1);
  EXPECT_TRUE(search.MatchAt("needle", 250000)) << "matching checks no stop";
}
