// Finding files on real exFAT cards (mkfs.exfat, written and deleted through exfat-fuse), checked
// byte for byte and by their full names against what was written; and on cards patched by hand
// with the entry sets and chains no tool writes.
#include "recovery/exfat_recovery.h"

#include <gtest/gtest.h>

#include <map>

#include "../fixtures/cards/exfat_card.h"
#include "../fixtures/cards/exfat_sets.h"
#include "../fixtures/media/media_fixtures.h"
#include "fat_site_fixture.h"

using namespace XDR;
using QuTest::TBytes;
using QuTest::TExFatCard;

namespace {

struct TScan {
  XPlatform::TFileStream Stream;
  TXDRExFatDisk Disk;
  XCore::TXBlocks Used;
  QuTest::TTestSite Site;
  TBytes Image;
  bool Loaded = false;

  // threads: the picture pool's threads (0: pictures drawn on the scan thread).
  explicit TScan(const TExFatCard& card, int threads = XPictureThreads())
      : Stream(card.Path(), XPlatform::fmOpenRead), Image(card.Bytes()) {
    Disk.PictureThreads = threads;
    Loaded = Disk.Load(Stream);
    if (!Loaded) return;
    Disk.ScanDirectoryTree(Used, Site);
    Disk.ScanLostFolders(Site);
  }
  TBytes Data(const TXDRFileItem& item) const {
    TBytes out;
    for (const XCore::TXBlock& b : item.Blocks) out.insert(out.end(), Image.begin() + b.Offset, Image.begin() + b.Offset + b.Size);
    return out;
  }
  // Every found file must be one that was written, byte for byte; answers the names found with
  // whether each came from a deleted entry.
  std::map<std::string, bool> CheckAgainst(const std::map<std::string, TBytes>& truth) const {
    std::map<std::string, bool> found;
    for (int i = 0; i < Site.Files.Count(); ++i) {
      const TXDRFileItem* item = Site.Files.Item(i);
      auto it = truth.find(item->FileName);
      if (it == truth.end()) {
        ADD_FAILURE() << "unexpected file " << item->FileName;
        continue;
      }
      EXPECT_EQ(Data(*item), it->second) << item->FileName;
      EXPECT_FALSE(found.count(item->FileName)) << item->FileName << " found twice";
      found[item->FileName] = item->Status.Has(drDeletedEntry);
    }
    return found;
  }
};

class ExFatCard : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string missing = QuTest::ExFatToolsMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

}  // namespace

// A camera card: photos with long names, some deleted with rm; two photos written in turns, a few
// kilobytes at a time, so that both are fragmented, one of them deleted afterwards.
TEST_F(ExFatCard, LiveDeletedAndFragmentedFilesComeBackWithTheirNames) {
  TExFatCard card = TExFatCard::Format("cam", 64, 4096);
  std::map<std::string, TBytes> truth;
  const std::string dir = "DCIM/100CANON/";
  {
    auto m = card.Mount();
    m.MkDir(dir);
    for (int i = 1; i <= 5; ++i) {
      const std::string name = "Holiday by the sea, day " + std::to_string(i) + " \xc3\xa0 Cannes.jpg";
      truth[name] = QuMedia::PlainJpeg(320 + 16 * i, 240, uint64_t(i));
      m.Put(dir + name, truth[name]);
    }
    const TBytes a = QuMedia::PlainJpeg(640, 480, 11), b = QuMedia::PlainJpeg(600, 400, 12);
    truth["Fragmented A.jpg"] = a;
    truth["Fragmented B.jpg"] = b;
    for (size_t at = 0; at < std::max(a.size(), b.size()); at += 6000) {
      if (at < a.size()) m.Append(dir + "Fragmented A.jpg", TBytes(a.begin() + at, a.begin() + std::min(a.size(), at + 6000)));
      if (at < b.size()) m.Append(dir + "Fragmented B.jpg", TBytes(b.begin() + at, b.begin() + std::min(b.size(), at + 6000)));
    }
    truth["notes"] = QuTest::RandomBytes(5000, 7);  // no extension
    m.Put("notes", truth["notes"]);
  }
  ASSERT_TRUE(card.Clean()) << "fsck.exfat before the deletions";
  {
    auto m = card.Mount();
    m.Remove(dir + "Holiday by the sea, day 2 \xc3\xa0 Cannes.jpg");
    m.Remove(dir + "Holiday by the sea, day 5 \xc3\xa0 Cannes.jpg");
    m.Remove(dir + "Fragmented A.jpg");
  }

  TScan scan(card);
  ASSERT_TRUE(scan.Loaded);
  const std::map<std::string, bool> found = scan.CheckAgainst(truth);
  std::map<std::string, bool> want;
  for (const auto& [name, bytes] : truth) want[name] = name.find("day 2") != std::string::npos ||
                                                      name.find("day 5") != std::string::npos || name == "Fragmented A.jpg";
  EXPECT_EQ(found, want);

  for (int i = 0; i < scan.Site.Files.Count(); ++i) {
    const TXDRFileItem* item = scan.Site.Files.Item(i);
    SCOPED_TRACE(item->FileName);
    EXPECT_GT(item->Modified, 45000);  // written after 2023
    if (item->FileName == "notes") {
      EXPECT_EQ(item->Extension, "");
      continue;
    }
    EXPECT_EQ(item->Extension, ".jpg");
    EXPECT_TRUE(item->Status.Has(drThnValidated));
    EXPECT_EQ(item->Blocks.Count() > 1, item->FileName.rfind("Fragmented", 0) == 0);
  }
  // The used areas hold every live file, each to the end of its last cluster.
  int64_t liveClusters = 0;
  for (int i = 0; i < scan.Site.Files.Count(); ++i) {
    const TXDRFileItem* item = scan.Site.Files.Item(i);
    if (item->Status.Has(drEntry)) liveClusters += (item->GetSize() + 4095) / 4096;
  }
  EXPECT_EQ(scan.Used.TotalSize, liveClusters * 4096);
  scan.Site.ExpectBalancedProgress();

  // Pictures drawn on the pool's threads: the same files with the same checks, in the same order.
  TScan alone(card, 0), pooled(card, 3);
  ASSERT_EQ(pooled.Site.Files.Count(), alone.Site.Files.Count());
  for (int i = 0; i < alone.Site.Files.Count(); ++i) {
    const TXDRFileItem *a = alone.Site.Files.Item(i), *p = pooled.Site.Files.Item(i);
    SCOPED_TRACE(a->FileName);
    EXPECT_EQ(p->FileName, a->FileName);
    EXPECT_EQ(p->Status.Bits(), a->Status.Bits());
    EXPECT_EQ(p->Thumbnail->ToImage().size(), a->Thumbnail->ToImage().size());
  }
}

// A folder removed with rm -r comes back from its deleted entry set; after a quick format with
// mkfs.exfat the folders that remain in free clusters are found and their files come back too.
TEST_F(ExFatCard, DeletedFolderAndFilesAfterAQuickFormat) {
  TExFatCard card = TExFatCard::Format("fmt", 64, 4096);
  std::map<std::string, TBytes> truth;
  {
    auto m = card.Mount();
    m.MkDir("DCIM/100CANON");
    m.MkDir("DCIM/101CANON");
    for (int i = 1; i <= 4; ++i) {
      const std::string folder = i <= 2 ? "DCIM/100CANON/" : "DCIM/101CANON/";
      const std::string name = "Birthday party " + std::to_string(i) + ".jpg";
      truth[name] = QuMedia::PlainJpeg(400, 300 + 8 * i, uint64_t(20 + i));
      m.Put(folder + name, truth[name]);
    }
  }
  ASSERT_TRUE(card.Clean());
  {
    auto m = card.Mount();
    m.RemoveTree("DCIM/101CANON");
  }
  {
    TScan scan(card);
    ASSERT_TRUE(scan.Loaded);
    EXPECT_EQ(scan.CheckAgainst(truth), (std::map<std::string, bool>{{"Birthday party 1.jpg", false},
                                                                     {"Birthday party 2.jpg", false},
                                                                     {"Birthday party 3.jpg", true},
                                                                     {"Birthday party 4.jpg", true}}));
  }
  card.Reformat(4096);
  ASSERT_TRUE(card.Clean());
  TScan scan(card);
  ASSERT_TRUE(scan.Loaded);
  EXPECT_EQ(scan.CheckAgainst(truth), (std::map<std::string, bool>{{"Birthday party 1.jpg", true},
                                                                   {"Birthday party 2.jpg", true},
                                                                   {"Birthday party 3.jpg", true},
                                                                   {"Birthday party 4.jpg", true}}));
  scan.Site.ExpectBalancedProgress();
}

// Entry sets and chains no tool writes, patched into a real card's root: each bad one is passed
// over in bounded time, the sound ones around them still come back.
TEST_F(ExFatCard, HostileEntrySetsAndChains) {
  TExFatCard card = TExFatCard::Format("bad", 16, 4096);
  XCore::TXExFat fs;
  {
    XPlatform::TFileStream s(card.Path(), XPlatform::fmOpenRead);
    ASSERT_EQ(fs.Load(s), XCore::TXExFatLoad::Ok);
  }
  const uint32_t root = fs.BootSector.RootCluster();
  const uint32_t live = fs.Count() - 40, gone = fs.Count() - 30, loopAt = fs.Count() - 20;
  const TBytes liveBytes = QuTest::RandomBytes(5000, 1), goneBytes = QuTest::RandomBytes(9000, 2);
  card.Patch(fs.ClusterOffset(live), liveBytes);
  card.Patch(fs.ClusterOffset(gone), goneBytes);
  // A chain that loops: loopAt -> loopAt+1 -> loopAt.
  TBytes link(4);
  QuTest::PutLE(link.data(), loopAt + 1, 4);
  card.Patch(fs.BootSector.ActiveFatOffset() + 4 * int64_t(loopAt), link);
  QuTest::PutLE(link.data(), loopAt, 4);
  card.Patch(fs.BootSector.ActiveFatOffset() + 4 * int64_t(loopAt + 1), link);

  auto set = [](std::u16string name, uint32_t first, uint64_t length, bool noChain, bool deleted, uint16_t attr = XCore::exAttrArchive) {
    QuTest::TSetFields s;
    s.Name = std::move(name);
    s.FirstCluster = first;
    s.Length = length;
    s.NoFatChain = noChain;
    s.Deleted = deleted;
    s.Attributes = attr;
    return QuTest::MakeSet(s);
  };
  TBytes entries;
  auto add = [&](const TBytes& b) { entries.insert(entries.end(), b.begin(), b.end()); };
  add(set(u"live file.bin", live, liveBytes.size(), true, false));
  add(set(u"gone file.bin", gone, goneBytes.size(), true, true));
  add(set(u"loop.bin", loopAt, 1 << 20, false, false));
  add(set(u"loop deleted.bin", loopAt, 1 << 20, false, true));
  add(set(u"huge.bin", live, uint64_t(1) << 60, true, false));
  add(set(u"huge deleted.bin", gone, uint64_t(1) << 60, true, true));
  add(set(u"beyond.bin", 0xFFFFFF00u, 4096, true, false));
  add(set(u"root again", root, 1 << 20, false, false, XCore::exAttrDirectory));
  add(set(u"root deleted", root, 1 << 20, false, true, XCore::exAttrDirectory));
  TBytes badSum = set(u"bad checksum.bin", live, liveBytes.size(), true, false);
  badSum[2] ^= 0xFF;
  add(badSum);
  TBytes badCount = set(u"bad count.bin", live, liveBytes.size(), true, false);
  badCount[1] = 200;
  add(badCount);
  card.Patch(fs.ClusterOffset(root) + 3 * 32, entries);  // after the label, bitmap and up-case entries

  TScan scan(card);
  ASSERT_TRUE(scan.Loaded);
  // The live file whose chain loops comes back as far as it goes, marked incomplete; the deleted
  // one over the same chain, the huge and the out-of-volume ones do not come back.
  const TBytes loopBytes(2 * 4096, 0);
  EXPECT_EQ(scan.CheckAgainst({{"live file.bin", liveBytes}, {"gone file.bin", goneBytes}, {"loop.bin", loopBytes}}),
            (std::map<std::string, bool>{{"live file.bin", false}, {"gone file.bin", true}, {"loop.bin", false}}));
  for (int i = 0; i < scan.Site.Files.Count(); ++i)
    EXPECT_EQ(scan.Site.Files.Item(i)->Incomplete, scan.Site.Files.Item(i)->FileName == "loop.bin");
  // The root was read once, though two entries point back at it.
  int rootReads = 0;
  for (const auto& f : scan.Disk.Folders) rootReads += f->Cluster == root;
  EXPECT_EQ(rootReads, 1);
  scan.Site.ExpectBalancedProgress();
}
