// Files deleted on a Windows PC from a FAT32 card past 2 GiB: their entries keep only the low word
// of the first cluster. Each comes back whole from its rebuilt start, and one whose start cannot
// be told apart is left out with its candidates instead of being restored as another file's bytes.
#include <gtest/gtest.h>

#include <fstream>

#include "../fixtures/cards/windows_deleted.h"
#include "../fixtures/media/media_fixtures.h"
#include "fat_site_fixture.h"
#include "recovery/fat_recovery.h"

using namespace XDR;
using QuTest::TBytes;
using QuTest::TCard;

namespace {

constexpr uint32_t kHigh = 65536;

class WindowsDeletedCard : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    // 2.2 GiB of 32 KiB clusters (about 70,400), sparse.
    card = std::make_unique<TCard>(TCard::Format("windows", 2306867, 32, 64));
    card->LongNames = true;
    card->MkDir("DCIM");
    card->MkDir("TWIN");
    for (int i = 0; i < 5; ++i) photos.push_back(QuMedia::PlainJpeg(640, 480, uint64_t(i + 1)));
    QuTest::TFat32Layout fat(*card);
    auto clusters = [&](const TBytes& b) { return uint32_t((int64_t(b.size()) + fat.ClusterBytes() - 1) / fat.ClusterBytes()); };
    auto at = [&](const std::string& p) { return QuTest::TFat32Layout::ClusterOf(*card, "::" + p); };

    card->Put("DCIM/Low one.jpg", photos[0]);
    card->Put("DCIM/Low two.jpg", photos[1]);
    const uint32_t lowOne = at("DCIM/Low one.jpg");
    const uint32_t free0 = at("DCIM/Low two.jpg") + clusters(photos[1]);
    // Each high file lands on the first cluster left free: the ones before it are marked bad.
    auto putAt = [&](uint32_t from, uint32_t start, const std::string& path, const TBytes& data) {
      fat.MarkBad(*card, from, start);
      card->Put(path, data);
      starts[path] = at(path);
      ASSERT_EQ(starts[path], start) << path;
      fat.MarkFree(*card, from, start);
    };
    // Its low word names Low one's start.
    putAt(free0, kHigh + lowOne, "DCIM/High three.jpg", photos[2]);
    // Its low word names blank free clusters.
    putAt(kHigh + lowOne + clusters(photos[2]), kHigh + 300, "DCIM/High one.jpg", photos[3]);
    // Its low word names an older photo of about the same size left in free clusters.
    putAt(kHigh + 300 + clusters(photos[3]), kHigh + 400, "TWIN/Twin.jpg", photos[4]);
    TBytes older;
    for (uint64_t seed = 6; seed < 60 && older.empty(); ++seed) {
      TBytes b = QuMedia::PlainJpeg(640, 480, seed);
      if (b.size() <= photos[4].size() && int64_t(b.size()) > int64_t(photos[4].size()) - fat.ClusterBytes()) older = b;
    }
    ASSERT_FALSE(older.empty()) << "no photo of the twin's size";
    card->Patch(fat.ClusterOffset(400), older);

    const uint32_t dcim = at("DCIM"), twin = at("TWIN");
    for (const char* p : {"DCIM/Low one.jpg", "DCIM/Low two.jpg", "DCIM/High three.jpg", "DCIM/High one.jpg", "TWIN/Twin.jpg"})
      card->Del(p);
    fat.ZeroDeletedHighWords(*card, dcim);
    fat.ZeroDeletedHighWords(*card, twin);
  }

  TBytes Data(const TXDRFileItem& item) const {
    std::ifstream in(card->Path(), std::ios::binary);
    TBytes out;
    for (const XCore::TXBlock& b : item.Blocks) {
      const size_t at = out.size();
      out.resize(at + size_t(b.Size));
      in.seekg(b.Offset);
      in.read(reinterpret_cast<char*>(out.data() + at), b.Size);
    }
    return out;
  }

  std::unique_ptr<TCard> card;
  std::vector<TBytes> photos;
  std::map<std::string, uint32_t> starts;
};

TEST_F(WindowsDeletedCard, EveryFileComesBackWholeAndAnAmbiguousOneIsLeftOut) {
  XPlatform::TFileStream stream(card->Path(), XPlatform::fmOpenRead);
  TXDRDisk disk;
  ASSERT_TRUE(disk.Load(stream));
  ASSERT_GT(disk.FAT().Count(), kHigh + 400);
  XCore::TXBlocks used;
  QuTest::TTestSite site;
  disk.ScanDirectoryTree(used, site);
  disk.ScanLostFolders(site);

  struct TCase {
    const char* Name;
    int Photo;
    bool Rebuilt;
  };
  for (const TCase& c : {TCase{"Low one.jpg", 0, false}, TCase{"Low two.jpg", 1, false},
                         TCase{"High three.jpg", 2, true}, TCase{"High one.jpg", 3, true}}) {
    const TXDRFileItem* item = site.Find(c.Name);
    ASSERT_NE(item, nullptr) << c.Name;
    EXPECT_TRUE(item->IsDeletedEntry()) << c.Name;
    EXPECT_EQ(item->StartRebuilt, c.Rebuilt) << c.Name;
    EXPECT_TRUE(Data(*item) == photos[size_t(c.Photo)]) << c.Name << " comes back with other bytes";
  }
  EXPECT_EQ(site.Find("Twin.jpg"), nullptr);
  ASSERT_EQ(disk.StartSearch.Unresolved.size(), 1u);
  EXPECT_EQ(disk.StartSearch.Unresolved[0].FileName, "Twin.jpg");
  EXPECT_EQ(disk.StartSearch.Unresolved[0].Candidates, (std::vector<uint32_t>{400, starts["TWIN/Twin.jpg"]}));
}

}  // namespace
