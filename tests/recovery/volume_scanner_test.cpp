// The file-system seam: a scanner registered in the table is detected and its passes run by the
// scan without any other file knowing of it; names and partitions the program offers come from
// the table; the FAT scanner's free-space map.
#include <gtest/gtest.h>

#include <cstring>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/cards/tiny_fat.h"
#include "engine_fixture.h"
#include "io/card_sources.h"
#include "io/card_streams.h"
#include "recovery/fat_recovery.h"
#include "recovery/volume_scanner.h"

using namespace XDR;

namespace {

// A file system of its own: "TOYFS" at byte 3; one live file at 4 KiB, one lost file at 8 KiB.
class TToyScanner : public TXDRVolumeScanner {
public:
  static inline int Opened = 0;

  bool Detect(const XCore::TXDetectedFileSystem& first, XPlatform::TStream& stream) const override {
    uint8_t head[11] = {};
    return first.Named == XCore::TXFileSystemId::None && XCore::ReadAt(stream, head, sizeof head, 0) &&
           std::memcmp(head + 3, "TOYFS   ", 8) == 0;
  }
  bool Open(XCore::TXCustomDiskIO* io) override {
    FStream = io->GetStream();
    ++Opened;
    return FStream != nullptr;
  }
  void Clear() override { FStream = nullptr; }
  std::vector<TXDRScanPass> Passes() override {
    return {{"toy files", false,
             [this](XCore::TXBlocks& used, TXDRScanSite& site) {
               used.Add(4096, 1000);
               Deliver("TOY.JPG", 4096, site);
             }},
            {"toy lost files", true, [this](XCore::TXBlocks&, TXDRScanSite& site) { Deliver("LOST.JPG", 8192, site); }}};
  }
  XCore::TXBlocks FreeSpace() const override {
    XCore::TXBlocks free;
    free.Add(8192, 4096);
    return free;
  }

private:
  void Deliver(const std::string& name, int64_t offset, TXDRScanSite& site) {
    auto item = std::make_unique<TXDRFileItem>();
    item->Blocks.Add(offset, 1000);
    item->FileName = name;
    item->Extension = ".JPG";
    item->SetLiveEntry();
    if (!Wanted || Wanted(*item)) Conclude(std::move(item), false, *FStream, site);
    FinishPictures(site);
  }
  XPlatform::TStream* FStream = nullptr;
};

TXDRScannerRow ToyRow() {
  return {{"TOYFS"}, [] { return std::make_unique<TToyScanner>(); }};
}

class TToyCard : public QuTest::TCardImage {
public:
  TToyCard() : TCardImage("qu_toy_", "toy") {
    QuTest::TBytes bytes = QuTest::RandomBytes(16384, 7);
    std::memcpy(bytes.data() + 3, "TOYFS   ", 8);
    QuTest::WriteFileBytes(FPath, bytes);
  }
};

}  // namespace

TEST(ScannerTable, AScannerRegisteredInTheTableIsDetectedAndItsPassesRun) {
  TToyCard card;
  {
    TXDRScannerRegistration toy(ToyRow());
    QuEngineTest::TEngineHarness h;
    TToyScanner::Opened = 0;
    ASSERT_TRUE(h.Scan(card.Path()));
    EXPECT_EQ(h.LastCode(), 0u);
    EXPECT_EQ(TToyScanner::Opened, 1);
    EXPECT_EQ(h.Names(), (std::vector<std::string>{"TOY.JPG", "LOST.JPG"}));
    EXPECT_EQ(h.Gear()->LostFolderStart.load(), 1) << "files of a lost-files pass are counted from where it began";
  }
  // Without its row the card is nobody's: the scan ends with nothing and no error.
  QuEngineTest::TEngineHarness h;
  TToyScanner::Opened = 0;
  ASSERT_TRUE(h.Scan(card.Path()));
  EXPECT_EQ(h.LastCode(), 0u);
  EXPECT_EQ(TToyScanner::Opened, 0);
  EXPECT_TRUE(h.Names().empty());
}

TEST(ScannerTable, TheFileSystemsOfferedComeFromTheTable) {
  EXPECT_EQ(XScannableNamesText(), "FAT16, FAT32 or exFAT");
  for (const char* name : {"FAT16", "FAT32", "exFAT"}) EXPECT_TRUE(XIsScannable(name)) << name;
  for (const char* name : {"FAT12", "NTFS", "", "vfat"}) EXPECT_FALSE(XIsScannable(name)) << name;
  XCore::TXPartitionTable table;
  for (const char* fs : {"FAT32", "NTFS", "TOYFS", "exFAT"}) table.Partitions.push_back({int(table.Partitions.size()) + 1, 0, 0, 0, "", fs});
  EXPECT_EQ(XScannablePartitions(table).size(), 2u);
  {
    TXDRScannerRegistration toy(ToyRow());
    EXPECT_EQ(XScannableNamesText(), "FAT16, FAT32, exFAT or TOYFS");
    EXPECT_EQ(XScannablePartitions(table).size(), 3u);
    EXPECT_EQ(XCreateScanners().size(), 3u);
  }
  EXPECT_FALSE(XIsScannable("TOYFS"));
  EXPECT_EQ(XCreateScanners().size(), 2u);
}

// The free-space map is the runs of free clusters in byte intervals; clusters in use, and a
// cluster found to hold a lost folder, are not free.
TEST(FatScanner, FreeSpaceIsTheRunsOfFreeClusters) {
  QuTest::TTinyFat img(false);
  img.Chain({2, 3});
  img.SetFat(10, img.End());
  XPlatform::TBytesStream stream(img.Image.data(), img.Image.size());
  TXDRDisk disk;
  ASSERT_TRUE(disk.Load(stream));
  const int64_t cb = img.ClusterBytes();
  const uint32_t last = img.TableLength() - 1;
  EXPECT_EQ(disk.FreeSpace().Items(),
            (std::vector<XCore::TXBlock>{{img.ClusterOffset(4), 6 * cb}, {img.ClusterOffset(11), (last - 10) * cb}}));
  disk.FAT().SetClusterState(20, XCore::clAvailableFolder);
  EXPECT_EQ(disk.FreeSpace().Items().size(), 3u);
}
