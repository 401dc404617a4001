// The deep pass on card bytes in memory: what it sweeps (the free areas less the found files),
// files carved once each in card order with their progress, and a stop that ends it early but
// still delivers what was decided.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "../fixtures/media/media_fixtures.h"
#include "fat_site_fixture.h"
#include "platform/stream.h"
#include "recovery/deep_scan.h"

namespace {

using XCore::TXBlock;
using XCore::TXBlocks;

TXBlocks Blocks(std::initializer_list<std::pair<int64_t, int64_t>> list) {
  TXBlocks b;
  for (const auto& [at, n] : list) b.Add(at, n);
  return b;
}

TEST(DeepScanAreas, FoundFilesAreTakenOutOfTheFreeSpace) {
  const struct {
    TXBlocks Free;
    std::vector<TXBlock> Taken;
    TXBlocks Left;
  } cases[] = {
      {Blocks({{0, 100}}), {}, Blocks({{0, 100}})},
      {Blocks({{0, 100}}), {{0, 100}}, Blocks({})},
      {Blocks({{0, 100}}), {{20, 10}}, Blocks({{0, 20}, {30, 70}})},
      {Blocks({{0, 100}, {200, 100}}), {{250, 10}, {90, 120}}, Blocks({{0, 90}, {210, 40}, {260, 40}})},  // unsorted, across two
      {Blocks({{0, 100}}), {{10, 30}, {20, 30}}, Blocks({{0, 10}, {50, 50}})},                             // overlapping
      {Blocks({{100, 100}}), {{0, 50}, {300, 10}}, Blocks({{100, 100}})},                                  // outside
  };
  for (const auto& c : cases) EXPECT_EQ(XDR::XBlocksWithout(c.Free, c.Taken), c.Left);
}

class DeepScanInMemory : public ::testing::Test {
protected:
  // Twelve photos, each at a granule (4 KiB) start, with random bytes between them, spread over
  // the sweep's four reads.
  void SetUp() override {
    Card = QuMedia::RandomBytes(16 << 20, 3);
    int64_t at = 8192;
    for (int i = 0; i < 12; ++i) {
      const QuMedia::Bytes jpeg = QuMedia::PlainJpeg(320, 240, uint64_t(i + 1));
      std::copy(jpeg.begin(), jpeg.end(), Card.begin() + at);
      Photos.push_back({at, jpeg});
      at += int64_t(1300) << 10;
    }
  }
  int Sweep(QuTest::TTestSite& site) {
    XPlatform::TBytesStream disk(Card.data(), Card.size());
    TXBlocks all;
    all.Add(0, int64_t(Card.size()));
    XDR::TXDRDeepScan sweep(disk, all, 4096);
    XDR::TXDRScanSettings settings;
    settings.Thumbnails = false;
    sweep.TakeSettings(settings);
    return sweep.Run(site);
  }
  QuMedia::Bytes Card;
  std::vector<std::pair<int64_t, QuMedia::Bytes>> Photos;
};

TEST_F(DeepScanInMemory, EveryPhotoOnceInCardOrderWithItsProgress) {
  QuTest::TTestSite site;
  EXPECT_EQ(Sweep(site), 12);
  ASSERT_EQ(site.Files.Count(), 12);
  for (int i = 0; i < 12; ++i) {
    const XDR::TXDRFileItem* f = site.Files.Item(i);
    EXPECT_EQ(f->FileName, "jpg at " + std::to_string(Photos[size_t(i)].first) + ".jpg");
    ASSERT_EQ(f->Blocks.Count(), 1);
    EXPECT_EQ(f->Blocks[0].Offset, Photos[size_t(i)].first);
    EXPECT_EQ(f->Blocks[0].Size, int64_t(Photos[size_t(i)].second.size()));
    EXPECT_TRUE(f->Status.Has(XDR::drScanValid));
  }
  EXPECT_FALSE(site.PermilleBackwards);
  EXPECT_EQ(site.LastPermille, 1000);
}

TEST_F(DeepScanInMemory, AStopEndsTheSweepEarly) {
  QuTest::TTestSite site;
  site.StopAfter = 3;
  Sweep(site);
  EXPECT_LT(site.Files.Count(), 12);
  EXPECT_LT(site.LastPermille, 1000);
}

// A card whose bytes past slowFrom come slowly, as from a worn card: 1 ms for every 512 bytes.
class TSlowCard : public XPlatform::TStream {
public:
  TSlowCard(const QuMedia::Bytes& bytes, int64_t slowFrom) : FBytes(bytes), FSlowFrom(slowFrom) {}
  int32_t Read(void* buffer, int32_t count) override {
    const int32_t n = int32_t(std::max<int64_t>(0, std::min<int64_t>(count, int64_t(FBytes.size()) - FPos)));
    if (FPos + n > FSlowFrom) {
      SlowReadBegun = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(n / 512));
    }
    std::memcpy(buffer, FBytes.data() + FPos, size_t(n));
    FPos += n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, XPlatform::TSeekOrigin origin) override {
    FPos = origin == XPlatform::TSeekOrigin::soBeginning ? offset
           : origin == XPlatform::TSeekOrigin::soCurrent ? FPos + offset
                                                         : int64_t(FBytes.size()) + offset;
    return FPos;
  }
  int64_t GetSize() override { return int64_t(FBytes.size()); }
  std::atomic<bool> SlowReadBegun = false;

private:
  const QuMedia::Bytes& FBytes;
  const int64_t FSlowFrom;
  int64_t FPos = 0;
};

class TStopSite : public QuTest::TTestSite {
public:
  bool IsTerminated() override { return Stop; }
  std::atomic<bool> Stop = false;
};

TEST(DeepScanStop, FilesDecidedBeforeTheStopAreDeliveredWithoutWaitingOutTheRead) {
  // Twelve photos in the sweep's first read; the second read takes about 8 s.
  const int64_t read = XDR::TXDRDeepScan::kReadBytes;
  QuMedia::Bytes card = QuMedia::RandomBytes(size_t(3 * read), 9);
  for (int i = 0; i < 12; ++i) {
    const QuMedia::Bytes jpeg = QuMedia::PlainJpeg(320, 240, uint64_t(i + 1));
    std::copy(jpeg.begin(), jpeg.end(), card.begin() + (i + 1) * (256 << 10));
  }
  for (const bool thumbnails : {false, true}) {
    SCOPED_TRACE(thumbnails ? "with thumbnails" : "without");
    TSlowCard disk(card, read);
    TXBlocks all;
    all.Add(0, int64_t(card.size()));
    XDR::TXDRDeepScan sweep(disk, all, 4096);
    XDR::TXDRScanSettings settings;
    settings.Thumbnails = thumbnails;
    sweep.TakeSettings(settings);
    TStopSite site;
    int found = -1;
    std::thread scan([&] { found = sweep.Run(site); });
    while (!disk.SlowReadBegun) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The photos are read and decided by now; their delivery waits for the next read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto stopped = std::chrono::steady_clock::now();
    site.Stop = true;
    scan.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(4)) << "waited out the slow read";
    EXPECT_EQ(found, 12);
    ASSERT_EQ(site.Files.Count(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(site.Files.Item(i)->Blocks[0].Offset, (i + 1) * (256 << 10));
  }
}

}  // namespace
