// Hand-built images for what the real tools cannot make: broken and looping chains, folders that
// point back at an ancestor, implausible entries and nonsense geometry.
#include <gtest/gtest.h>

#include <map>

#include "../fixtures/cards/tiny_fat.h"
#include "fat_site_fixture.h"
#include "recovery/fat_recovery.h"

using namespace XDR;
using QuTest::TTinyFat;

namespace {

struct TRun {
  XPlatform::TBytesStream Stream;
  TXDRDisk Disk;
  XCore::TXBlocks Used;
  QuTest::TTestSite Site;
  bool Loaded;
  explicit TRun(const TTinyFat& img, bool lost = true) : Stream(img.Image.data(), img.Image.size()) {
    Disk.Recogniser = [](TXDRFileItem&, bool, XPlatform::TStream&, TXDRScanSite&) { return true; };
    Loaded = Disk.Load(Stream);
    if (!Loaded) return;
    Disk.ScanDirectoryTree(Used, Site);
    if (lost) Disk.ScanLostFolders(Site);
  }
  const TXDRFileItem* Find(const std::string& name) const { return Site.Find(name); }
  std::map<std::string, int> Names() const { return Site.Names(); }
  std::vector<XCore::TXBlock> Blocks(const std::string& name) const {
    const TXDRFileItem* f = Find(name);
    return f ? f->Blocks.Items() : std::vector<XCore::TXBlock>{};
  }
};

}  // namespace

// A live file follows its chain. A chain that ends early, loops (20 -> 21 -> 20) or leaves the
// table is a damaged file: kept as far as it goes, and marked incomplete.
TEST(FATHandmade, IntactFileFollowsItsChainAndADamagedChainIsIncomplete) {
  for (bool fat32 : {false, true}) {
    SCOPED_TRACE(fat32);
    TTinyFat img(fat32);
    const int64_t root = img.RootOffset();
    img.Entry(root, 0, "CHAIN   JPG", 0x20, 5, 1200);  // 5 -> 6 -> 9: 1,024 bytes, then 176
    img.Chain({5, 6, 9});
    img.Entry(root, 1, "SHORT   JPG", 0x20, 12, 1200);  // needs three clusters, the chain has two
    img.Chain({12, 13});
    img.Entry(root, 2, "LOOP    JPG", 0x20, 20, 100000);  // 20 -> 21 -> 20 -> ...
    img.SetFat(20, 21);
    img.SetFat(21, 20);
    img.Entry(root, 3, "BEYOND  JPG", 0x20, 40, 1200);  // 40 -> a cluster far beyond the table
    img.SetFat(40, 0xFFF0);
    TRun run(img);
    EXPECT_EQ(run.Names(),
              (std::map<std::string, int>{{"CHAIN.JPG", 1}, {"SHORT.JPG", 1}, {"LOOP.JPG", 1}, {"BEYOND.JPG", 1}}));
    EXPECT_EQ(run.Blocks("CHAIN.JPG"), (std::vector<XCore::TXBlock>{{img.ClusterOffset(5), 1024}, {img.ClusterOffset(9), 176}}));
    EXPECT_FALSE(run.Find("CHAIN.JPG")->Incomplete);
    struct Damaged {
      const char* name;
      std::vector<XCore::TXBlock> blocks;
    } damaged[] = {{"SHORT.JPG", {{img.ClusterOffset(12), 1024}}},
                   {"LOOP.JPG", {{img.ClusterOffset(20), 1024}}},
                   {"BEYOND.JPG", {{img.ClusterOffset(40), 512}}}};
    for (const Damaged& d : damaged) {
      EXPECT_TRUE(run.Find(d.name)->Incomplete) << d.name;
      EXPECT_EQ(run.Blocks(d.name), d.blocks) << d.name;
    }
    // The used areas: each file's intervals plus its last cluster whole.
    EXPECT_EQ(run.Used.Items().front(), (XCore::TXBlock{img.ClusterOffset(5), 1024}));
    EXPECT_EQ(run.Used.Items()[1], (XCore::TXBlock{img.ClusterOffset(9), 512}));
  }
}

// An image cut inside a live file keeps what it holds of the file, marked incomplete.
TEST(FATHandmade, AnImageCutInsideALiveFileKeepsItsHead) {
  TTinyFat img(false);
  const uint32_t last = img.TableLength() - 1;
  img.Entry(img.RootOffset(), 0, "CUT     JPG", 0x20, last - 1, 1500);  // three clusters from the last-but-one
  img.Chain({last - 1, last, last + 1});
  img.Image.resize(img.Image.size() - 200);  // the last cluster loses its tail
  TRun run(img);
  ASSERT_NE(run.Find("CUT.JPG"), nullptr);
  EXPECT_TRUE(run.Find("CUT.JPG")->Incomplete);
  EXPECT_EQ(run.Blocks("CUT.JPG"), (std::vector<XCore::TXBlock>{{img.ClusterOffset(last - 1), 1024 - 200}}));
}

// 0x05 as first name byte stands for a name beginning with byte E5; a blank name is numbered
// rather than becoming a hidden ".JPG".
TEST(FATHandmade, NamesOfOddEntries) {
  TTinyFat img(false);
  const int64_t root = img.RootOffset();
  img.Entry(root, 0, "\x05" "BC     JPG", 0x20, 20, 10);
  img.Chain({20});
  img.Entry(root, 1, "        JPG", 0x20, 21, 10);
  img.Chain({21});
  img.Fill(20, 1), img.Fill(21, 2);
  TRun run(img);
  EXPECT_NE(run.Find("\xC3\x95" "BC.JPG"), nullptr);  // E5 read in code page 850 (Õ), in UTF-8
  ASSERT_EQ(run.Site.Files.Count(), 2);
  EXPECT_EQ(run.Site.Files.Item(1)->FileName, "");
  EXPECT_EQ(run.Site.Files.Item(1)->Extension, ".JPG");
}

// Boot sectors that name FAT16 or FAT32 but whose geometry is nonsense: no table is built from
// them (bytes per sector 1 once cost gigabytes), and the card counts as damaged, not as empty.
TEST(FATHandmade, DamagedBootSectorsAreRefused) {
  struct Case {
    const char* what;
    int64_t at;
    int width;
    uint32_t value;
  } cases[] = {
      {"bytes per sector 0", 11, 2, 0},         {"bytes per sector 1", 11, 2, 1},
      {"sectors per cluster 0", 13, 1, 0},      {"sectors per cluster 255", 13, 1, 255},
      {"FAT size 0xFFFF", 22, 2, 0xFFFF},       {"no FATs", 16, 1, 0},
      {"255 FATs", 16, 1, 255},                 {"no reserved sectors", 14, 2, 0},
      {"one sector in all", 19, 2, 1},
  };
  for (const Case& c : cases) {
    for (bool fat32 : {false, true}) {
      TTinyFat img(fat32);
      if (fat32 && c.at == 22) {
        img.Put32(36, 0xFFFFFFFF);
      } else if (c.width == 1) {
        img.Image[size_t(c.at)] = uint8_t(c.value);
      } else {
        img.Put16(c.at, uint16_t(c.value));
      }
      TRun run(img);
      EXPECT_FALSE(run.Loaded) << c.what << (fat32 ? " (FAT32)" : " (FAT16)");
      EXPECT_TRUE(run.Disk.Damaged) << c.what;
      EXPECT_LE(run.Disk.FAT().Count(), 2u) << c.what;
    }
  }
  TTinyFat sound(true);
  TRun run(sound);
  EXPECT_TRUE(run.Loaded);
  EXPECT_FALSE(run.Disk.Damaged);
}

TEST(FATHandmade, DeletedFileTakesTheFreeClustersFromItsFirstOn) {
  TTinyFat img(false);
  const int64_t root = img.RootOffset();
  img.Fill(20, 1), img.Fill(22, 2), img.Fill(23, 3);
  img.Entry(root, 0, "\xE5SC01234JPG", 0x20, 20, 1500);  // 20, (21 in use), 22, 23
  img.Entry(root, 1, "LIVE    BIN", 0x20, 21, 10);
  img.Chain({21});
  img.Entry(root, 2, "\xE5OVER   BIN", 0x20, 21, 10);  // first cluster in use
  img.Entry(root, 3, "\xE5" "ERO    BIN", 0x20, 0, 10);   // no cluster
  TRun run(img);
  EXPECT_EQ(run.Names(), (std::map<std::string, int>{{"!SC01234.JPG", 1}, {"LIVE.BIN", 1}}));
  EXPECT_EQ(run.Blocks("!SC01234.JPG"),
            (std::vector<XCore::TXBlock>{{img.ClusterOffset(20), 512}, {img.ClusterOffset(22), 988}}));
  EXPECT_TRUE(run.Find("!SC01234.JPG")->IsDeletedEntry());
  EXPECT_DOUBLE_EQ(run.Find("!SC01234.JPG")->Modified, 45063.5);
}

TEST(FATHandmade, DeletedFileEndingOnTheLastFreeClusterAndOneRunningOutOfThem) {
  TTinyFat img(false);
  const uint32_t last = img.TableLength() - 1;
  for (uint32_t c = 2; c < last - 1; ++c) img.SetFat(c, img.End());  // all in use but the last two
  img.Fill(last - 1, 4), img.Fill(last, 5);
  const int64_t root = img.RootOffset();
  img.Entry(root, 0, "\xE5ITS    BIN", 0x20, last - 1, 1024);
  img.Entry(root, 1, "\xE5OOBIG  BIN", 0x20, last - 1, 1025);
  TRun run(img);
  EXPECT_EQ(run.Names(), (std::map<std::string, int>{{"!ITS.BIN", 1}}));
}

// Folders that point back at themselves or an ancestor, and a second entry for a folder already
// read: each directory cluster is read once, the walk ends, and every file is reported once.
TEST(FATHandmade, FolderLoopsDoNotMakeTheWalkLoop) {
  for (bool fat32 : {false, true}) {
    SCOPED_TRACE(fat32);
    TTinyFat img(fat32);
    const int64_t root = img.RootOffset();
    const uint32_t rootCluster = fat32 ? 2 : 0;
    img.Entry(root, 0, "DCIM       ", 0x10, 10, 0);
    img.Chain({10});
    img.DotEntries(10, rootCluster);
    img.Entry(img.ClusterOffset(10), 2, "100CANON   ", 0x10, 11, 0);
    img.Chain({11});
    img.DotEntries(11, 10);
    img.Entry(img.ClusterOffset(11), 2, "IMG_0001JPG", 0x20, 20, 100);
    img.Chain({20});
    img.Fill(20, 9);
    img.Entry(img.ClusterOffset(11), 3, "UP         ", 0x10, 10, 0);    // back to DCIM
    img.Entry(img.ClusterOffset(11), 4, "SELF       ", 0x10, 11, 0);    // itself
    if (fat32) img.Entry(img.ClusterOffset(11), 5, "ROOT       ", 0x10, 2, 0);  // the root chain
    img.Entry(root, 1, "AGAIN      ", 0x10, 11, 0);                       // a second way in
    // A folder whose chain runs back into itself: 12 -> 13 -> 12.
    img.Entry(root, 2, "RING       ", 0x10, 12, 0);
    img.SetFat(12, 13);
    img.SetFat(13, 12);
    img.Entry(img.ClusterOffset(13), 0, "RING    BIN", 0x20, 21, 50);
    img.Chain({21});
    img.Fill(21, 3);
    TRun run(img);
    EXPECT_EQ(run.Names(), (std::map<std::string, int>{{"IMG_0001.JPG", 1}, {"RING.BIN", 1}}));
    std::map<uint32_t, int> reads;
    for (const auto& d : run.Disk.DirClusters) ++reads[d.Cluster];
    for (auto [cluster, n] : reads) EXPECT_EQ(n, 1) << cluster;
    EXPECT_EQ(reads.size(), fat32 ? 5u : 5u);  // root, 10, 11, 12, 13
  }
}

// In a folder of the live tree, a damaged entry or long-name slot is passed over; the end marker
// still ends the folder.
TEST(FATHandmade, ImplausibleEntriesOfALiveFolderAreSkipped) {
  for (bool fat32 : {false, true}) {
    SCOPED_TRACE(fat32);
    TTinyFat img(fat32);
    const int64_t root = img.RootOffset();
    img.Entry(root, 0, "FIRST   BIN", 0x20, 20, 10);
    img.Entry(root, 1, "lower   bin", 0x20, 21, 10);     // lower-case name
    img.Entry(root, 2, "CTRL\x01   BIN", 0x20, 21, 10);  // control byte
    img.Entry(root, 3, "SLOT       ", 0x0F, 5, 0);       // a long-name slot with a cluster
    img.Entry(root, 4, "AFTER   BIN", 0x20, 22, 10);
    img.Entry(root, 6, "HIDDEN  BIN", 0x20, 23, 10);     // after the end marker at 5
    for (uint32_t c : {20u, 21u, 22u, 23u}) {
      img.Chain({c});
      img.Fill(c, uint8_t(c));
    }
    TRun run(img, false);
    EXPECT_EQ(run.Names(), (std::map<std::string, int>{{"FIRST.BIN", 1}, {"AFTER.BIN", 1}}));
  }
}

// A FAT32 root lies where the boot sector says; a field out of range means the usual cluster 2.
TEST(FATHandmade, Fat32RootClusterFromTheBootSector) {
  for (uint32_t field : {7u, 0u, 0x0FFFFFF0u}) {
    SCOPED_TRACE(field);
    TTinyFat img(true);
    const uint32_t root = field == 7 ? 7 : 2;
    img.Put32(44, field);
    img.SetFat(2, 0);
    img.Chain({root});
    img.Entry(img.ClusterOffset(root), 0, "MOVED   JPG", 0x20, 20, 10);
    img.Chain({20});
    img.Fill(20, 3);
    TRun run(img, false);
    EXPECT_EQ(run.Names(), (std::map<std::string, int>{{"MOVED.JPG", 1}}));
  }
}

// Long names: a live entry takes its own; a deleted one takes the one whose checksum fits its
// short name with some first letter, which also gives that letter back. Slots of another name,
// out of order or broken leave the short name.
TEST(FATHandmade, LongNamesOfLiveAndDeletedEntries) {
  TTinyFat img(true, 96, 1);
  const int64_t root = img.RootOffset();
  img.Chain({2, 3});  // the root spans two clusters of 16 entries
  const int64_t next = img.ClusterOffset(3);
  struct Case { int index; std::string longName; const char* shortName; bool deleted; const char* expectName; const char* expectShort; };
  // Slot positions: each name's slots come right before its entry.
  const Case cases[] = {
      {3, "Holiday at the beach 01.jpg", "HOLIDA~1JPG", false, "Holiday at the beach 01.jpg", "HOLIDA~1.JPG"},
      {6, "Sunset over the water.jpeg", "SUNSET~1JPE", true, "Sunset over the water.jpeg", "SUNSET~1.JPE"},
      {8, "ab.jpg", "AB      JPG", true, "ab.jpg", "AB.JPG"},
  };
  uint32_t cluster = 20;
  for (const Case& c : cases) {
    std::string name11 = c.shortName;
    img.LongName(root, c.index, c.longName, name11.c_str(), c.deleted);
    if (c.deleted) name11[0] = char(0xE5);
    img.Entry(root, c.index, name11.c_str(), 0x20, cluster, 10);
    img.Chain({cluster});
    if (c.deleted) img.SetFat(cluster, 0);
    img.Fill(cluster, uint8_t(cluster));
    ++cluster;
  }
  // A deleted entry whose slots carry another file's checksum keeps "!".
  img.LongName(root, 11, "Other file.jpg", "OTHERF~1JPG", true);
  img.Entry(root, 11, "\xE5ONELY  JPG", 0x20, cluster, 10);
  img.Fill(cluster++, 9);
  // A live entry whose slots are out of order keeps its short name.
  img.LongName(root, 14, "Swapped ab.jpg", "SWAPPE~1JPG");
  std::swap_ranges(img.Image.begin() + root + 32 * 12, img.Image.begin() + root + 32 * 13, img.Image.begin() + root + 32 * 13);
  img.Entry(root, 14, "SWAPPE~1JPG", 0x20, cluster, 10);
  img.Chain({cluster});
  img.Fill(cluster++, 10);
  // A name whose slot ends one cluster and whose entry opens the next.
  img.LongName(root, 16, "Over edge.jpg", "OVERED~1JPG");
  img.Entry(next, 0, "OVERED~1JPG", 0x20, cluster, 10);
  img.Chain({cluster});
  img.Fill(cluster++, 11);

  TRun run(img, false);
  for (const Case& c : cases) {
    const TXDRFileItem* f = run.Find(c.expectName);
    ASSERT_NE(f, nullptr) << c.expectName;
    EXPECT_EQ(f->LongName, c.longName);
    EXPECT_EQ(f->ShortName, c.expectShort);
    EXPECT_EQ(f->IsDeletedEntry(), c.deleted);
  }
  EXPECT_EQ(run.Find("Sunset over the water.jpeg")->Extension, ".jpeg");
  ASSERT_NE(run.Find("!ONELY.JPG"), nullptr);
  EXPECT_EQ(run.Find("!ONELY.JPG")->LongName, "");
  EXPECT_NE(run.Find("SWAPPE~1.JPG"), nullptr);
  EXPECT_NE(run.Find("Over edge.jpg"), nullptr);
}

// A free cluster holding a folder deleted with its parent is found; a free cluster of file data,
// or one that starts with an all-zero entry, is not.
TEST(FATHandmade, LostFolderSearch) {
  TTinyFat img(true);
  img.DotEntries(30, 29);
  img.Entry(img.ClusterOffset(30), 2, "\xE5MG_0007JPG", 0x20, 31, 700);
  img.Entry(img.ClusterOffset(30), 3, "IMG_0008JPG", 0x20, 33, 100);  // not marked deleted
  img.Fill(31, 1), img.Fill(32, 2), img.Fill(33, 3);
  img.Fill(40, 0x41);  // data that happens to be upper-case text is still not a folder: 0x41 + i*7 soon leaves the set
  img.Entry(img.ClusterOffset(45), 1, "HIDDEN  BIN", 0x20, 46, 10);  // entry 0 all zero
  img.Fill(46, 5);
  TRun run(img);
  EXPECT_EQ(run.Names(), (std::map<std::string, int>{{"!MG_0007.JPG", 1}, {"IMG_0008.JPG", 1}}));
  EXPECT_EQ(run.Blocks("!MG_0007.JPG"), (std::vector<XCore::TXBlock>{{img.ClusterOffset(31), 700}}));
  EXPECT_EQ(run.Disk.FAT().GetClusterState(30), XCore::clAvailableFolder);
  EXPECT_EQ(run.Disk.FAT().GetClusterState(45), XCore::clAvailable);
  EXPECT_TRUE(run.Find("IMG_0008.JPG")->IsDeletedEntry());
  run.Site.ExpectBalancedProgress();
}

// Nonsense geometry: no table beyond what the image holds, no endless walk.
TEST(FATHandmade, NonsenseGeometry) {
  {
    TTinyFat img(true);
    img.Image[13] = 0;  // zero sectors per cluster
    TRun run(img);
    EXPECT_FALSE(run.Loaded);
  }
  {
    TTinyFat img(true);
    img.Put32(32, 0xFFFFFFF0);  // four billion sectors declared on a 48 KiB image
    img.Put16(19, 0);
    img.Entry(img.RootOffset(), 0, "A       BIN", 0x20, 0x0FFFFFF0, 4000000000u);
    TRun run(img);  // a FAT of one sector cannot chain them: damaged
    EXPECT_FALSE(run.Loaded);
    EXPECT_TRUE(run.Disk.Damaged);
    EXPECT_LE(run.Disk.FAT().Count(), 2u);
    EXPECT_EQ(run.Site.Files.Count(), 0);
  }
  {
    TTinyFat img(false);
    img.Put16(17, 0xFFF0);  // a root directory far larger than the image
    img.Entry(img.RootOffset(), 0, "A       BIN", 0x20, 20, 10);
    TRun run(img);
    EXPECT_FALSE(run.Loaded);
    EXPECT_TRUE(run.Disk.Damaged);
    EXPECT_EQ(run.Disk.FAT().Count(), 2u);
  }
}
