// The deep pass's reads: the blocks come in card order over the swept areas only, and a read
// anywhere on the card answers the card's bytes, whether they are in memory or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "../fixtures/media/media_fixtures.h"
#include "platform/stream.h"
#include "recovery/deep_scan_reads.h"

namespace {

// The card, counting the bytes read from it.
class TCountingCard : public XPlatform::TBytesStream {
public:
  using TBytesStream::TBytesStream;
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = TBytesStream::Read(buffer, count);
    std::lock_guard<std::mutex> hold(FLock);
    FRead += n;
    return n;
  }
  int64_t BytesRead() {
    std::lock_guard<std::mutex> hold(FLock);
    return FRead;
  }

private:
  std::mutex FLock;
  int64_t FRead = 0;
};

TEST(DeepScanReads, BlocksInOrderAndEveryReadAnswersTheCardsBytes) {
  const QuMedia::Bytes card = QuMedia::RandomBytes(1 << 20, 4);
  XPlatform::TBytesStream disk(card.data(), card.size());
  XCore::TXBlocks areas;
  areas.Add(4096, 100 * 1024);
  areas.Add(512 * 1024, 300 * 1024);
  // 64 KiB blocks, three in memory: most of the card is not in memory at any time.
  XDR::TXDRSweepReads reads(disk, areas, 4096, 64 * 1024, 3);
  std::vector<std::pair<int64_t, size_t>> seen;
  int64_t covered = 0;
  while (const std::shared_ptr<const XDR::TXDRSweepReads::TChunk> c = reads.Next()) {
    ASSERT_TRUE(seen.empty() || c->Offset > seen.back().first);
    seen.push_back({c->Offset, c->Bytes.size()});
    covered += int64_t(c->Bytes.size());
    EXPECT_TRUE(std::equal(c->Bytes.begin(), c->Bytes.end(), card.begin() + c->Offset)) << c->Offset;
    // Reads across this block's edges, behind it, in a gap between the areas and at the end.
    for (const int64_t at : {c->Offset - 100, c->Offset + int64_t(c->Bytes.size()) - 100, int64_t(0),
                             int64_t(200 * 1024), int64_t(card.size()) - 50}) {
      if (at < 0) continue;
      uint8_t got[300] = {};
      const int32_t n = reads.ReadAt(got, sizeof got, at);
      ASSERT_EQ(n, std::min<int64_t>(sizeof got, int64_t(card.size()) - at)) << at;
      EXPECT_TRUE(std::equal(got, got + n, card.begin() + at)) << at;
    }
  }
  EXPECT_EQ(covered, areas.TotalSize);
  EXPECT_EQ(seen.front().first, 4096);
  EXPECT_EQ(seen.size(), 2u + 5u);  // 100 KiB in two blocks, 300 KiB in five
}

TEST(DeepScanReads, EndingBeforeTheSweepIsDoneJoinsTheReadingThread) {
  const QuMedia::Bytes card = QuMedia::RandomBytes(1 << 20, 5);
  XPlatform::TBytesStream disk(card.data(), card.size());
  XCore::TXBlocks all;
  all.Add(0, int64_t(card.size()));
  auto reads = std::make_unique<XDR::TXDRSweepReads>(disk, all, 512, 4096, 1);
  ASSERT_NE(reads->Next(), nullptr);
  reads.reset();  // the reader waits with a full queue: it must end, not hang
}

// A decision reading past what the reading thread has read waits for it: the card is read once.
TEST(DeepScanReads, ReadsAheadOfTheSweepAreAnsweredByItsOwnReads) {
  const QuMedia::Bytes card = QuMedia::RandomBytes(1 << 20, 6);
  TCountingCard disk(card.data(), card.size());
  XCore::TXBlocks all;
  all.Add(0, int64_t(card.size()));
  XDR::TXDRSweepReads reads(disk, all, 512, 64 * 1024, 4);
  bool full = false;
  while (const std::shared_ptr<const XDR::TXDRSweepReads::TChunk> c = reads.Next({}, &full)) {
    const int64_t end = c->Offset + int64_t(c->Bytes.size());
    uint8_t got[3000] = {};
    const int32_t n = reads.ReadAt(got, sizeof got, end + 1000);
    ASSERT_EQ(n, std::clamp<int64_t>(int64_t(card.size()) - end - 1000, 0, sizeof got));
    EXPECT_TRUE(std::equal(got, got + n, card.begin() + end + 1000)) << end;
    reads.Release(end);
  }
  EXPECT_FALSE(full);
  EXPECT_EQ(disk.BytesRead(), int64_t(card.size()));
}

// Blocks stay until released; with memory full the sweep pauses, and reads it cannot serve soon go
// to the card instead of waiting for it.
TEST(DeepScanReads, FullMemoryPausesTheSweepUntilReleased) {
  const QuMedia::Bytes card = QuMedia::RandomBytes(256 * 1024, 7);
  XPlatform::TBytesStream disk(card.data(), card.size());
  XCore::TXBlocks all;
  all.Add(0, int64_t(card.size()));
  XDR::TXDRSweepReads reads(disk, all, 512, 64 * 1024, 2);
  bool full = false;
  const auto first = reads.Next({}, &full), second = reads.Next({}, &full);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->Offset, 64 * 1024);
  EXPECT_EQ(reads.Next({}, &full), nullptr);
  EXPECT_TRUE(full);
  for (const int64_t at : {int64_t(100), int64_t(130 * 1024), int64_t(250 * 1024)}) {
    uint8_t got[2000] = {};
    ASSERT_EQ(reads.ReadAt(got, sizeof got, at), int32_t(sizeof got)) << at;
    EXPECT_TRUE(std::equal(got, got + sizeof got, card.begin() + at)) << at;
  }
  reads.Release(64 * 1024);  // the first block only
  const auto third = reads.Next({}, &full);
  ASSERT_TRUE(third);
  EXPECT_FALSE(full);
  EXPECT_EQ(third->Offset, 128 * 1024);
}

}  // namespace
