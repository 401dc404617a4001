// The deep pass's reads: the blocks come in card order over the swept areas only, and a read
// anywhere on the card answers the card's bytes, whether they are in memory or not.
#include <gtest/gtest.h>

#include <memory>

#include "../fixtures/media/media_fixtures.h"
#include "platform/stream.h"
#include "recovery/deep_scan_reads.h"

namespace {

TEST(DeepScanReads, BlocksInOrderAndEveryReadAnswersTheCardsBytes) {
  const QuMedia::Bytes card = QuMedia::RandomBytes(1 << 20, 4);
  XPlatform::TBytesStream disk(card.data(), card.size());
  XCore::TXBlocks areas;
  areas.Add(4096, 100 * 1024);
  areas.Add(512 * 1024, 300 * 1024);
  // 64 KiB blocks, two ahead and two kept: most of the card is not in memory at any time.
  XDR::TXDRSweepReads reads(disk, areas, 4096, 64 * 1024, 2, 2);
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
  auto reads = std::make_unique<XDR::TXDRSweepReads>(disk, all, 512, 4096, 1, 1);
  ASSERT_NE(reads->Next(), nullptr);
  reads.reset();  // the reader waits with a full queue: it must end, not hang
}

}  // namespace
