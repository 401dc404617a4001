// Finding files on real cards made with mkfs.fat and mtools, checked against what was written:
// which files come back, byte for byte, under which names, with which intervals and statuses.
#include "recovery/fat_recovery.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <map>

#include "../fixtures/cards/card_builder.h"
#include "fat_site_fixture.h"

using namespace XDR;
using QuTest::TBytes;
using QuTest::TCard;

namespace {

TBytes Jpeg(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  p.fillRect(img.rect(), QColor::fromHsv((seed * 47) % 360, 180, 200));
  for (int i = 0; i < 12; ++i)
    p.fillRect((seed * 13 + i * 31) % w, (seed * 7 + i * 17) % h, w / 5, h / 6, QColor::fromHsv((seed * 91 + i * 29) % 360, 255, 255));
  p.end();
  QByteArray a;
  QBuffer buf(&a);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "JPG", 92);
  return TBytes(a.begin(), a.end());
}

struct TScan {
  XPlatform::TFileStream Stream;
  TXDRDisk Disk;
  XCore::TXBlocks Used;
  QuTest::TTestSite Site;
  TBytes Image;
  bool Loaded = false;

  explicit TScan(const TCard& card, bool lost = true) : Stream(card.Path(), XPlatform::fmOpenRead), Image(card.Bytes()) {
    Loaded = Disk.Load(Stream);
    if (!Loaded) return;
    Disk.ScanDirectoryTree(Used, Site);
    if (lost) Disk.ScanLostFolders(Site);
  }
  const TXDRFileItem* Find(const std::string& name) const { return Site.Find(name); }
  TBytes Data(const TXDRFileItem& item) const {
    TBytes out;
    for (const XCore::TXBlock& b : item.Blocks) out.insert(out.end(), Image.begin() + b.Offset, Image.begin() + b.Offset + b.Size);
    return out;
  }
  std::map<std::string, int> Names() const { return Site.Names(); }
};

}  // namespace

class FATCard : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat/mtools not installed";
  }
};

// A camera card: two folders of pictures, some deleted with mdel. Live files come back through
// their chains, deleted ones through the free-cluster rule, each with its own bytes.
TEST_F(FATCard, CameraLayoutLiveAndDeletedOnFat16AndFat32) {
  struct Case {
    int bits, kib, spc;
  } cases[] = {{16, 32 * 1024, 4}, {32, 64 * 1024, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    TCard card = TCard::Format("cam", c.kib, c.bits, c.spc);
    card.MkDir("DCIM");
    card.MkDir("DCIM/100CANON");
    card.MkDir("DCIM/101CANON");
    std::map<std::string, TBytes> truth;
    for (int i = 1; i <= 6; ++i) {
      std::string name = "IMG_000" + std::to_string(i) + ".JPG";
      std::string folder = i <= 4 ? "DCIM/100CANON/" : "DCIM/101CANON/";
      truth[name] = Jpeg(320 + 16 * i, 240, i);
      card.Put(folder + name, truth[name]);
    }
    card.Put("README", QuTest::RandomBytes(700, 9));  // no extension
    card.Del("DCIM/100CANON/IMG_0002.JPG");
    card.Del("DCIM/101CANON/IMG_0006.JPG");

    TScan scan(card);
    ASSERT_TRUE(scan.Loaded);
    EXPECT_EQ(scan.Names(), (std::map<std::string, int>{{"IMG_0001.JPG", 1}, {"!MG_0002.JPG", 1}, {"IMG_0003.JPG", 1},
                                                         {"IMG_0004.JPG", 1}, {"IMG_0005.JPG", 1}, {"!MG_0006.JPG", 1},
                                                         {"README.", 1}}));
    for (int i = 1; i <= 6; ++i) {
      bool deleted = i == 2 || i == 6;
      std::string name = std::string(deleted ? "!" : "I") + "MG_000" + std::to_string(i) + ".JPG";
      const TXDRFileItem* item = scan.Find(name);
      ASSERT_TRUE(item) << name;
      EXPECT_EQ(scan.Data(*item), truth["IMG_000" + std::to_string(i) + ".JPG"]) << name;
      EXPECT_EQ(item->Extension, ".JPG");
      EXPECT_EQ(item->Status.Has(drDeletedEntry), deleted) << name;
      EXPECT_EQ(item->Status.Has(drEntry), !deleted) << name;
      EXPECT_EQ(item->Blocks.Count(), 1) << name << ": written in one go, so contiguous";
      EXPECT_GT(item->Modified, 40000) << name;
      EXPECT_GT(item->Created, 40000) << name;
      // The JPEG recogniser read the picture size and drew a thumbnail that fits 72 x 72.
      EXPECT_EQ(item->Dimensions, (TXDRDimensions{320 + 16 * i, 240})) << name;
      EXPECT_TRUE(item->Status.Has(drThnValidated)) << name;
      QImage thumb = item->Thumbnail->ToImage();
      EXPECT_EQ(thumb.width(), 72) << name;
      EXPECT_LE(thumb.height(), 72) << name;
    }
    const TXDRFileItem* readme = scan.Find("README.");
    ASSERT_TRUE(readme);
    EXPECT_EQ(readme->Extension, ".");
    // The used areas hold every live file, and each chain's last cluster whole.
    const int64_t cb = scan.Disk.FAT().ClusterBytes();
    int64_t liveClusters = 0;
    for (int i = 0; i < scan.Site.Files.Count(); ++i) {
      const TXDRFileItem* it = scan.Site.Files.Item(i);
      if (it->Status.Has(drEntry)) liveClusters += (it->GetSize() + cb - 1) / cb;
    }
    EXPECT_EQ(scan.Used.TotalSize, liveClusters * cb);
    scan.Site.ExpectBalancedProgress();
  }
}

// mdeltree frees a folder and everything in it: the folder's cluster still holds its entries and
// is found as a lost folder, whose files come back as deleted files.
TEST_F(FATCard, FolderRemovedWithMdeltreeIsFoundAsLostFolder) {
  TCard card = TCard::Format("tree", 32 * 1024, 16, 4);
  card.MkDir("DCIM");
  card.MkDir("DCIM/100NIKON");
  TBytes a = Jpeg(400, 300, 1), b = Jpeg(500, 300, 2), keep = Jpeg(300, 200, 3);
  card.Put("DCIM/100NIKON/DSC_0001.JPG", a);
  card.Put("DCIM/100NIKON/DSC_0002.JPG", b);
  card.MkDir("DCIM/101NIKON");
  card.Put("DCIM/101NIKON/DSC_0003.JPG", keep);
  card.DelTree("DCIM/100NIKON");

  TScan walkOnly(card, false);
  EXPECT_EQ(walkOnly.Names(), (std::map<std::string, int>{{"DSC_0003.JPG", 1}}));

  TScan scan(card);
  EXPECT_EQ(scan.Names(), (std::map<std::string, int>{{"DSC_0003.JPG", 1}, {"!SC_0001.JPG", 1}, {"!SC_0002.JPG", 1}}));
  EXPECT_EQ(scan.Data(*scan.Find("!SC_0001.JPG")), a);
  EXPECT_EQ(scan.Data(*scan.Find("!SC_0002.JPG")), b);
  EXPECT_TRUE(scan.Find("!SC_0001.JPG")->IsDeletedEntry());
  int lost = 0;
  for (uint32_t c = 2; c < scan.Disk.FAT().Count(); ++c) lost += scan.Disk.FAT().GetClusterState(c) == XCore::clAvailableFolder;
  EXPECT_EQ(lost, 1);
}

// A quick format writes a new boot sector, empty FATs and an empty root: every folder of the old
// tree is a lost folder now, and its files come back under their own names.
TEST_F(FATCard, QuickFormattedCardGivesBackTheOldFiles) {
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    TCard card = TCard::Format("qf", bits == 16 ? 32 * 1024 : 64 * 1024, bits, bits == 16 ? 4 : 1);
    card.MkDir("DCIM");
    card.MkDir("DCIM/100OLYMP");
    std::map<std::string, TBytes> truth;
    for (int i = 1; i <= 3; ++i) {
      std::string name = "P100000" + std::to_string(i) + ".JPG";
      truth[name] = Jpeg(360, 280 + 8 * i, 10 + i);
      card.Put("DCIM/100OLYMP/" + name, truth[name]);
    }
    card.Reformat(bits, bits == 16 ? 4 : 1);

    TScan scan(card);
    ASSERT_TRUE(scan.Loaded);
    ASSERT_EQ(scan.Site.Files.Count(), 3);
    for (auto& [name, bytes] : truth) {
      const TXDRFileItem* item = scan.Find(name);
      ASSERT_TRUE(item) << name;
      EXPECT_EQ(scan.Data(*item), bytes) << name;
      EXPECT_TRUE(item->IsDeletedEntry());
    }
  }
}

// Interleaved writes and deletes on FAT16 (which fills the first free clusters) fragment a file
// around a live one: live, it follows its chain; deleted, the free-cluster rule skips the clusters
// in use and rebuilds it all the same.
TEST_F(FATCard, FragmentedLiveFileFollowsItsChain) {
  TCard card = TCard::Format("frag", 32 * 1024, 16, 4);  // 2 KiB clusters
  TBytes a = QuTest::RandomBytes(5000, 1), b = QuTest::RandomBytes(3000, 2), c = QuTest::RandomBytes(5000, 3);
  TBytes d = Jpeg(640, 480, 4);
  card.Put("A.BIN", a);
  card.Put("B.BIN", b);
  card.Put("C.BIN", c);
  card.Del("B.BIN");    // leaves a two-cluster hole between A and C
  card.Put("D.JPG", d);  // fills the hole, then continues after C
  TScan scan(card);
  EXPECT_EQ(scan.Names(), (std::map<std::string, int>{{"A.BIN", 1}, {"C.BIN", 1}, {"D.JPG", 1}}));
  const TXDRFileItem* live = scan.Find("D.JPG");
  ASSERT_TRUE(live);
  EXPECT_EQ(live->Blocks.Count(), 2);
  EXPECT_EQ(live->Blocks[0].Size, 2 * 2048);
  EXPECT_EQ(scan.Data(*live), d);
}

TEST_F(FATCard, DeletedFragmentedFileIsRebuiltAroundALiveFile) {
  TCard card = TCard::Format("frag2", 32 * 1024, 16, 4);
  TBytes a = QuTest::RandomBytes(5000, 1), b = QuTest::RandomBytes(3000, 2), c = QuTest::RandomBytes(5000, 3);
  TBytes d = Jpeg(640, 480, 4);
  card.Put("A.BIN", a);
  card.Put("B.BIN", b);
  card.Put("C.BIN", c);
  card.Del("B.BIN");
  card.Put("D.JPG", d);
  card.Del("D.JPG");
  TScan scan(card);
  const TXDRFileItem* item = scan.Find("!.JPG");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Blocks.Count(), 2);
  EXPECT_EQ(scan.Data(*item), d);
}

TEST_F(FATCard, DeletedFileWhoseFirstClusterIsInUseIsNotReported) {
  TCard card = TCard::Format("reuse", 32 * 1024, 16, 4);
  card.MkDir("OLD");
  card.Put("OLD/GONE.JPG", Jpeg(300, 200, 1));
  card.Del("OLD/GONE.JPG");
  TBytes fresh = Jpeg(310, 200, 2);
  card.Put("NEW.JPG", fresh);  // first fit: takes GONE's clusters
  TScan scan(card);
  EXPECT_EQ(scan.Names(), (std::map<std::string, int>{{"NEW.JPG", 1}}));
}

TEST_F(FATCard, Fat12CardIsRefused) {
  TCard card = TCard::Format("f12", 1440, 12, 1);
  card.Put("IMG_0001.JPG", Jpeg(200, 100, 1));
  XPlatform::TFileStream s(card.Path(), XPlatform::fmOpenRead);
  TXDRDisk disk;
  EXPECT_FALSE(disk.Load(s));
  EXPECT_EQ(disk.FAT().Kind, XCore::fsFAT12);  // loaded all the same
  EXPECT_GT(disk.FAT().Count(), 2u);
  EXPECT_FALSE(disk.Load(s, "NTFS"));
  EXPECT_EQ(disk.FAT().Kind, XCore::fsNone);  // a named other file system is not even read
}

// The recogniser decides for deleted files only; intact files are reported whatever it says.
TEST_F(FATCard, RecogniserDecidesForDeletedFilesOnly) {
  TCard card = TCard::Format("rec", 32 * 1024, 16, 4);
  card.Put("LIVE.JPG", Jpeg(200, 100, 1));
  card.Put("DEAD.JPG", Jpeg(200, 100, 2));
  card.Put("DEAD.AVI", QuTest::RandomBytes(9000, 3));
  card.Del("DEAD.JPG");
  card.Del("DEAD.AVI");
  XPlatform::TFileStream s(card.Path(), XPlatform::fmOpenRead);
  TXDRDisk disk;
  std::vector<std::pair<std::string, bool>> calls;
  disk.Recogniser = [&](TXDRFileItem& item, bool deciding, XPlatform::TStream&, TXDRScanSite&) {
    calls.push_back({item.FileName, deciding});
    item.Dimensions = {200, 100};
    item.SetThumbnailError();
    return item.Extension != ".JPG";
  };
  ASSERT_TRUE(disk.Load(s));
  XCore::TXBlocks used;
  QuTest::TTestSite site;
  disk.ScanDirectoryTree(used, site);
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"LIVE.JPG", false}, {"!EAD.JPG", true}, {"!EAD.AVI", true}}));
  ASSERT_EQ(site.Files.Count(), 2);
  EXPECT_EQ(site.Files.Item(0)->FileName, "LIVE.JPG");
  EXPECT_TRUE(site.Files.Item(0)->Status.Has(drThnError));
  EXPECT_EQ(site.Files.Item(0)->Dimensions, (TXDRDimensions{200, 100}));
  EXPECT_EQ(site.Files.Item(1)->FileName, "!EAD.AVI");
}

// Deleted files whose first 4 KiB are all 0x00 or all 0xFF are dropped; a single other byte keeps them.
TEST_F(FATCard, BlankDeletedContentIsDropped) {
  TCard card = TCard::Format("blank", 32 * 1024, 16, 4);
  TBytes zeros(6000, 0), ones(6000, 0xFF), almost(6000, 0);
  almost[4095] = 1;
  TBytes lateByte(6000, 0);
  lateByte[4096] = 1;  // beyond the bytes the test reads
  card.Put("ZEROS.DAT", zeros);
  card.Put("ONES.DAT", ones);
  card.Put("ALMOST.DAT", almost);
  card.Put("LATE.DAT", lateByte);
  card.Put("TINY.DAT", TBytes{0, 0, 7});
  for (const char* n : {"ZEROS.DAT", "ONES.DAT", "ALMOST.DAT", "LATE.DAT", "TINY.DAT"}) card.Del(n);
  TScan scan(card);
  EXPECT_EQ(scan.Names(), (std::map<std::string, int>{{"!LMOST.DAT", 1}, {"!INY.DAT", 1}}));
}

TEST_F(FATCard, CancellationStopsAtTheNextEntryOrCluster) {
  TCard card = TCard::Format("cancel", 32 * 1024, 16, 4);
  card.MkDir("DCIM");
  for (int i = 0; i < 20; ++i) card.Put("DCIM/F" + std::to_string(i) + ".BIN", QuTest::RandomBytes(3000, uint32_t(i)));
  XPlatform::TFileStream s(card.Path(), XPlatform::fmOpenRead);
  for (int stopAfter : {0, 3, 10, 25}) {
    TXDRDisk disk;
    ASSERT_TRUE(disk.Load(s));
    XCore::TXBlocks used;
    QuTest::TTestSite site;
    site.StopAfter = stopAfter;
    disk.ScanDirectoryTree(used, site);
    disk.ScanLostFolders(site);
    EXPECT_LT(site.Files.Count(), 20) << stopAfter;
    EXPECT_LE(site.Files.Count(), stopAfter) << stopAfter;
    site.ExpectBalancedProgress();
  }
}

// A deleted picture whose clusters now hold the middle of another picture fails the JPEG check;
// the other picture, deleted too, comes back whole.
TEST_F(FATCard, DeletedJpegOverwrittenByAnotherPicturesMiddleIsNotReported) {
  TCard card = TCard::Format("over", 32 * 1024, 16, 4);
  card.MkDir("OLD");
  card.Put("PAD.BIN", QuTest::RandomBytes(2000, 1));  // one cluster before X
  card.Put("OLD/X.JPG", Jpeg(300, 200, 2));
  card.Del("PAD.BIN");
  card.Del("OLD/X.JPG");
  TBytes big = Jpeg(900, 700, 3);
  card.Put("NEW.JPG", big);  // first fit: PAD's cluster, then X's clusters and on
  card.Del("NEW.JPG");
  TScan scan(card);
  EXPECT_EQ(scan.Names(), (std::map<std::string, int>{{"!EW.JPG", 1}}));
  EXPECT_EQ(scan.Data(*scan.Find("!EW.JPG")), big);
}

// Thumbnails switched off: the checks still decide, no picture is drawn (and the JPEG check does
// not read the picture size, so it stays unknown).
TEST_F(FATCard, ThumbnailsOff) {
  TCard card = TCard::Format("nothumb", 32 * 1024, 16, 4);
  card.Put("A.JPG", Jpeg(200, 100, 1));
  XPlatform::TFileStream s(card.Path(), XPlatform::fmOpenRead);
  TXDRDisk disk;
  disk.Thumbnails = false;
  ASSERT_TRUE(disk.Load(s));
  XCore::TXBlocks used;
  QuTest::TTestSite site;
  disk.ScanDirectoryTree(used, site);
  ASSERT_EQ(site.Files.Count(), 1);
  EXPECT_TRUE(site.Files.Item(0)->Thumbnail->IsEmpty());
  EXPECT_FALSE(site.Files.Item(0)->Status.Has(drThnValidated));
}

// Through a scan thread's worker: each candidate arrives as a found-file notification delivered at
// once, progress runs to the end of both halves, and a cancelled worker stops the walk.
TEST_F(FATCard, ScanThroughAWorker) {
  TCard card = TCard::Format("worker", 32 * 1024, 16, 4);
  card.MkDir("DCIM");
  card.Put("DCIM/A.JPG", Jpeg(200, 100, 1));
  card.Put("DCIM/B.JPG", Jpeg(200, 100, 2));
  card.Del("DCIM/B.JPG");
  XPlatform::TFileStream s(card.Path(), XPlatform::fmOpenRead);
  XCore::XRef<XCore::TXWorker> worker = XCore::XMake<XCore::TXWorker>(XCore::cmCounted);
  std::vector<std::string> names;
  int token = 0;
  worker->AddObserver(TXDRFoundFileAspect::StaticClass(), XCore::TXNotificationMethod::Bind(&token, [&](XCore::IXNotification* n) {
                        names.push_back(static_cast<TXDRFoundFileAspect*>(n->GetAspect())->Item->FileName);
                      }));
  TXDRDisk disk;
  ASSERT_TRUE(disk.Load(s));
  XCore::TXBlocks used;
  XCore::IXProgress* progress = worker->GetProgress();
  progress->BeginSection(50);
  disk.ScanDirectoryTree(used, worker.get());
  progress->EndSection();
  EXPECT_EQ(progress->GetPosition(), 500);
  progress->BeginSection(50);
  disk.ScanLostFolders(worker.get());
  progress->EndSection();
  EXPECT_EQ(progress->GetPosition(), 1000);
  EXPECT_EQ(names, (std::vector<std::string>{"A.JPG", "!.JPG"}));

  worker->Cancel();
  names.clear();
  ASSERT_TRUE(disk.Load(s));
  disk.ScanDirectoryTree(used, worker.get());
  disk.ScanLostFolders(worker.get());
  EXPECT_TRUE(names.empty());
}

// Long names written by mtools come back for live and deleted files, with the deleted short
// name's first letter; ".jpeg" files are checked as JPEGs.
TEST_F(FATCard, LongNamesOfLiveAndDeletedFiles) {
  for (int bits : {16, 32}) {
    SCOPED_TRACE(bits);
    TCard card = TCard::Format("names", bits == 16 ? 32 * 1024 : 64 * 1024, bits, bits == 16 ? 4 : 1);
    card.LongNames = true;
    card.MkDir("Holiday pictures");
    const std::map<std::string, TBytes> truth = {
        {"Holiday pictures/Holiday at the beach 01.jpg", Jpeg(320, 240, 1)},
        {"Holiday pictures/Evening by the sea.jpeg", Jpeg(336, 240, 2)},
        {"Kept photo.JPG", Jpeg(352, 240, 3)},
        {"IMG_0004.JPG", Jpeg(368, 240, 4)},
    };
    for (const auto& [path, data] : truth) card.Put(path, data);
    card.Del("Holiday pictures/Holiday at the beach 01.jpg");
    card.Del("Holiday pictures/Evening by the sea.jpeg");
    card.Del("IMG_0004.JPG");

    TScan scan(card);
    ASSERT_TRUE(scan.Loaded);
    EXPECT_EQ(scan.Names(), (std::map<std::string, int>{{"Holiday at the beach 01.jpg", 1},
                                                         {"Evening by the sea.jpeg", 1},
                                                         {"Kept photo.JPG", 1},
                                                         {"!MG_0004.JPG", 1}}));
    struct Expect { const char* name; const char* path; const char* shortName; bool deleted; };
    const Expect expects[] = {
        {"Holiday at the beach 01.jpg", "Holiday pictures/Holiday at the beach 01.jpg", "HOLIDA~1.JPG", true},
        {"Evening by the sea.jpeg", "Holiday pictures/Evening by the sea.jpeg", "EVENIN~1.JPE", true},
        {"Kept photo.JPG", "Kept photo.JPG", "KEPTPH~1.JPG", false},
        {"!MG_0004.JPG", "IMG_0004.JPG", "!MG_0004.JPG", true},
    };
    for (const Expect& e : expects) {
      const TXDRFileItem* item = scan.Find(e.name);
      ASSERT_TRUE(item) << e.name;
      EXPECT_EQ(scan.Data(*item), truth.at(e.path)) << e.name;
      EXPECT_EQ(item->ShortName, e.shortName) << e.name;
      EXPECT_EQ(item->IsDeletedEntry(), e.deleted) << e.name;
      EXPECT_TRUE(item->Status.Has(drThnValidated)) << e.name << ": checked and drawn as a JPEG";
    }
  }
}

// Clips made by ffmpeg as QuickTime and MP4, plain and with the movie first, come back whole
// once deleted.
TEST_F(FATCard, DeletedFfmpegMoviesComeBackWhole) {
  if (QuTest::RunTool({"ffmpeg", "-version"}) != 0) GTEST_SKIP() << "ffmpeg not installed";
  TCard card = TCard::Format("clips", 64 * 1024, 32, 1);
  struct Clip { const char* name; std::vector<std::string> args; };
  const Clip clips[] = {
      {"CLIP0001.MOV", {"-f", "mov"}},
      {"CLIP0002.MP4", {"-f", "mp4"}},
      {"CLIP0003.MP4", {"-f", "mp4", "-movflags", "+faststart"}},
      {"CLIP0004.MOV", {"-f", "mov", "-movflags", "+faststart"}},
  };
  std::map<std::string, TBytes> truth;
  for (const Clip& c : clips) {
    const std::string out = card.Dir() + "/" + c.name;
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=160x120:rate=10", "-t", "1", "-c:v", "mpeg4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(out);
    QuTest::MustRun(args);
    truth[c.name] = QuTest::ReadFileBytes(out);
    card.Put(c.name, truth[c.name]);
  }
  for (const Clip& c : clips) card.Del(c.name);
  TScan scan(card);
  ASSERT_TRUE(scan.Loaded);
  for (const Clip& c : clips) {
    const std::string name = std::string("!") + (c.name + 1);
    const TXDRFileItem* item = scan.Find(name);
    ASSERT_TRUE(item) << name;
    EXPECT_EQ(scan.Data(*item), truth[c.name]) << name;
  }
}

// Pictures drawn on threads: the same files, statuses, sizes and thumbnails as drawn one by one
// on the scan thread, delivered in the same card order; a photo cut short is drawn but marked as
// not decoding whole.
TEST_F(FATCard, PicturesDrawnOnThreadsMatchTheScanThreadsInCardOrder) {
  TCard card = TCard::Format("pool", 32 * 1024, 16, 4);
  card.MkDir("DCIM");
  for (int i = 1; i <= 12; ++i) card.Put("DCIM/IMG_" + std::to_string(1000 + i) + ".JPG", Jpeg(160 + 40 * (i % 5), 120, i));
  card.Put("DCIM/NOTES.TXT", QuTest::RandomBytes(3000, 4));
  TBytes cut = Jpeg(640, 480, 99);
  cut.resize(cut.size() / 2);
  card.Put("DCIM/CUT.JPG", cut);
  for (int i : {3, 7, 8}) card.Del("DCIM/IMG_" + std::to_string(1000 + i) + ".JPG");

  struct Seen { std::string name; uint64_t status; TXDRDimensions dims; QSize thumb; };
  auto scan = [&](int threads) {
    XPlatform::TFileStream s(card.Path(), XPlatform::fmOpenRead);
    TXDRDisk disk;
    disk.PictureThreads = threads;
    EXPECT_TRUE(disk.Load(s));
    XCore::TXBlocks used;
    QuTest::TTestSite site;
    disk.ScanDirectoryTree(used, site);
    disk.ScanLostFolders(site);
    std::vector<Seen> seen;
    for (int i = 0; i < site.Files.Count(); ++i) {
      const TXDRFileItem* f = site.Files.Item(i);
      seen.push_back({f->FileName, f->Status.Bits(), f->Dimensions, f->Thumbnail->ToImage().size()});
    }
    return seen;
  };
  const std::vector<Seen> alone = scan(0), pooled = scan(3);
  ASSERT_EQ(alone.size(), 14u);
  ASSERT_EQ(pooled.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    SCOPED_TRACE(alone[i].name);
    EXPECT_EQ(pooled[i].name, alone[i].name);
    EXPECT_EQ(pooled[i].status, alone[i].status);
    EXPECT_EQ(pooled[i].dims, alone[i].dims);
    EXPECT_EQ(pooled[i].thumb, alone[i].thumb);
    const bool picture = alone[i].name != "NOTES.TXT";
    EXPECT_EQ(alone[i].thumb.isEmpty(), !picture);
    EXPECT_EQ((alone[i].status & (1 << drValidated)) != 0, picture && alone[i].name != "CUT.JPG");
  }
  EXPECT_EQ(alone.back().name, "!MG_1008.JPG");  // live files first, then deleted ones, each in card order
}
