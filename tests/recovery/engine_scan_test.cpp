// The engine end to end on cards made with mkfs.fat and mtools: scan through the view gear's
// actions, restore, and compare what came back with what was put on the card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "engine_fixture.h"
#include "io/stream_source.h"

using namespace XDR;
using namespace XCore;
using namespace QuEngineTest;
namespace fs = std::filesystem;

namespace {

QuTest::TBytes Jpeg(int w, int h, uint64_t seed) { return QuMedia::PlainJpeg(w, h, seed); }

// A camera card: live photos, two deleted ones, a deleted folder, a photo of the same name in a
// second folder, and a text file that is no media.
struct TCameraCard {
  QuTest::TCard Card = QuTest::TCard::Format("camera.img", 16 * 1024, 16, 4);
  std::map<std::string, std::string> Md5;  // name expected after restore -> md5
  TCameraCard() {
    Card.MkDir("DCIM");
    Card.MkDir("DCIM/100CAMER");
    Card.MkDir("DCIM/101CAMER");
    Card.MkDir("DCIM/102CAMER");
    auto put = [&](const std::string& path, const QuTest::TBytes& b) {
      Card.Put(path, b);
      return Md5Of(b);
    };
    Md5["DSC00001.JPG"] = put("DCIM/100CAMER/DSC00001.JPG", Jpeg(640, 480, 1));
    Md5["DSC00002.JPG"] = put("DCIM/100CAMER/DSC00002.JPG", Jpeg(800, 600, 2));
    Md5["!SC00003.JPG"] = put("DCIM/100CAMER/DSC00003.JPG", Jpeg(640, 480, 3));
    Md5["DSC00004.JPG"] = put("DCIM/100CAMER/DSC00004.JPG", Jpeg(320, 240, 4));
    Md5["DSC000011.JPG"] = put("DCIM/101CAMER/DSC00001.JPG", Jpeg(500, 400, 11));  // same name, other folder
    Md5["!SC00201.JPG"] = put("DCIM/102CAMER/DSC00201.JPG", Jpeg(640, 480, 201));
    Md5["!SC00202.JPG"] = put("DCIM/102CAMER/DSC00202.JPG", Jpeg(400, 300, 202));
    Card.Put("NOTES.TXT", QuTest::TBytes(3000, 'n'));
    Card.Del("DCIM/100CAMER/DSC00003.JPG");
    Card.DelTree("DCIM/102CAMER");
  }
  static std::string Md5Of(const QuTest::TBytes& b) { return QuEngineTest::Md5(b); }
};

std::map<std::string, std::string> FolderMd5(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(dir)) m[e.path().filename().string()] = Md5(QuTest::ReadFileBytes(e.path().string()));
  return m;
}

fs::path TempFolder(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("qu_engine_" + std::to_string(::getpid()) + "_" + name);
  fs::remove_all(p);
  return p;
}

}  // namespace

TEST(EngineScan, FindsLiveDeletedAndLostFilesAndRestoresThemByteForByte) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TCameraCard card;
  TEngineHarness h;
  ASSERT_TRUE(h.Scan(card.Card.Path()));
  EXPECT_EQ(h.LastOperation(), "QuickScan");
  EXPECT_EQ(h.LastCode(), 0u);
  std::vector<std::string> names = h.Names();
  std::multiset<std::string> got(names.begin(), names.end());
  EXPECT_EQ(got, (std::multiset<std::string>{"DSC00001.JPG", "DSC00002.JPG", "DSC00004.JPG", "DSC00001.JPG",
                                             "!SC00003.JPG", "!SC00201.JPG", "!SC00202.JPG"}));
  EXPECT_EQ(h.Rec.AddFiles, h.Files()->Count());
  EXPECT_FALSE(h.Rec.PositionWentBack);
  EXPECT_EQ(h.Rec.LastPosition, 1000);
  // The lost-folder search begins after the tree's files.
  EXPECT_GE(h.Gear()->LostFolderStart.load(), 4);
  // A scan ends named "QuickScan", which stores no result.
  EXPECT_EQ(h.Engine->DataGear->ScanResult.Code, 0u);

  const fs::path out = TempFolder("restore_all");
  ASSERT_TRUE(h.Restore(out.string() + "/"));
  EXPECT_EQ(h.LastOperation(), "Restore");
  EXPECT_EQ(h.LastCode(), 0u);
  EXPECT_EQ(h.Engine->DataGear->RestoreResult.Code, 0u);
  EXPECT_EQ(FolderMd5(out), card.Md5);
  EXPECT_EQ(h.Gear()->RestoreRecords.size(), card.Md5.size());
  fs::remove_all(out);
}

TEST(EngineScan, UncheckedFilesStayBehindAndANewScanStartsOver) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TCameraCard card;
  TEngineHarness h;
  ASSERT_TRUE(h.Scan(card.Card.Path()));
  const int found = h.Files()->Count();
  for (int i = 0; i < found; ++i) h.Files()->Item(i)->Checked = h.Files()->Item(i)->IsDeletedEntry();
  const fs::path out = TempFolder("restore_deleted");
  ASSERT_TRUE(h.Restore(out.string()));
  auto md5 = FolderMd5(out);
  EXPECT_EQ(md5.size(), 3u);
  for (const auto& [name, sum] : md5) {
    EXPECT_EQ(name[0], '!');
    EXPECT_EQ(sum, card.Md5[name]);
  }
  ASSERT_TRUE(h.Scan(card.Card.Path()));
  EXPECT_EQ(h.Files()->Count(), found);  // cleared, not doubled
  fs::remove_all(out);
}

TEST(EngineScan, OnlyEnabledTypesAreKept) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  TCameraCard card;
  card.Card.Put("DCIM/100CAMER/CLIP0001.MOV", QuTest::RandomBytes(9000, 7));
  TEngineHarness h;
  h.Settings->GetFileTypes()->SetAll();
  for (int i = 0; i < TXDRFileTypes::Count(); ++i)
    if (TXDRFileTypes::PropertyName(i) == "Images") h.Settings->GetFileTypes()->Set(i, false);
  ASSERT_TRUE(h.Scan(card.Card.Path()));
  EXPECT_EQ(h.Names(), std::vector<std::string>{"CLIP0001.MOV"});
}

TEST(EngineScan, ACardWithoutFatOrWithFat12EndsWithNothingAndNoError) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  QuTest::TCard fat12 = QuTest::TCard::Format("small.img", 1024, 12, 1);
  fat12.Put("DSC00001.JPG", Jpeg(200, 100, 5));
  TEngineHarness h;
  ASSERT_TRUE(h.Scan(fat12.Path()));
  EXPECT_EQ(h.LastCode(), 0u);
  EXPECT_EQ(h.Files()->Count(), 0);

  const fs::path blank = TempFolder("blank.img");
  QuTest::WriteFileBytes(blank.string(), QuTest::TBytes(1 << 20, 0));
  ASSERT_TRUE(h.Scan(blank.string()));
  EXPECT_EQ(h.LastCode(), 0u);
  EXPECT_EQ(h.Files()->Count(), 0);
  fs::remove(blank);
}

TEST(EngineScan, AMissingMediumEndsWithCode11) {
  TEngineHarness h;
  ASSERT_TRUE(h.Scan("/dev/no-such-card-device"));
  EXPECT_EQ(h.LastCode(), errDriveAbsent);
  EXPECT_EQ(h.Files()->Count(), 0);
}

namespace {
// Fails every read that touches [From, To) as a card that went away (the image's last MiB, where
// opening looks for the information trailer, stays readable).
struct TPull {
  std::atomic<int64_t> From{INT64_MAX};
  std::atomic<int64_t> To{15 << 20};
  TXCardReader Old;
  TPull() {
    Old = XSetCardReader([this](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
      if (off + int64_t(n) > From.load() && off < To.load()) {
        errno = ENODEV;
        return -1;
      }
      return ::pread(fd, buf, n, off);
    });
  }
  ~TPull() { XSetCardReader(Old); }
};
}  // namespace

TEST(EngineScan, APulledCardEndsTheScanWithCode11AndTheRestoreLeavesOnlyCompleteFiles) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  QuTest::TCard card = QuTest::TCard::Format("pull.img", 16 * 1024, 16, 4);
  std::map<std::string, std::string> md5;
  for (int i = 1; i <= 5; ++i) {
    QuTest::TBytes b = QuTest::RandomBytes(600 * 1024, i);
    const std::string name = "CLIP000" + std::to_string(i) + ".MOV";
    card.Put(name, b);
    md5[name] = Md5(b);
  }
  TEngineHarness h;
  TPull pull;
  ASSERT_TRUE(h.Scan(card.Path()));
  ASSERT_EQ(h.LastCode(), 0u);
  ASSERT_EQ(h.Files()->Count(), 5);
  h.Engine->DataGear->ScanResult.Code = 44;

  // Gone during the scan's lost-folder search (past the data of the files).
  pull.From = 4 << 20;
  ASSERT_TRUE(h.Scan(card.Path()));
  EXPECT_EQ(h.LastCode(), errDriveAbsent);
  EXPECT_EQ(h.Engine->DataGear->ScanResult.Code, errDriveAbsent);  // what the found-files page tells

  // Gone while the third file is copied.
  pull.From = INT64_MAX;
  ASSERT_TRUE(h.Scan(card.Path()));
  ASSERT_EQ(h.Files()->Count(), 5);
  pull.From = h.Files()->Item(2)->Blocks[0].Offset + 300 * 1024;  // past the windows of the second file
  const fs::path out = TempFolder("restore_pulled");
  ASSERT_TRUE(h.Restore(out.string()));
  EXPECT_EQ(h.LastCode(), errDriveAbsent);
  EXPECT_EQ(h.Engine->DataGear->RestoreResult.Code, errDriveAbsent);
  auto got = FolderMd5(out);
  EXPECT_EQ(got.size(), 2u);
  for (const auto& [name, sum] : got) EXPECT_EQ(sum, md5[name]) << name;  // whatever is there is whole
  fs::remove_all(out);
}
