// The scan of a 4 GiB FAT32 card (32 KiB clusters) with 290 deleted photos, 113 of them past
// cluster 65,535, as a Windows PC leaves it (high words of the deleted entries zeroed) against the
// same card as Linux leaves it. Builds both cards (sparse) in a temporary folder with mkfs.fat
// and mtools; each scan (thumbnails off) runs three times, the best counts. Target: <= 1.2x.
//
//   windows_deleted_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../tests/fixtures/cards/windows_deleted.h"
#include "../tests/fixtures/media/media_fixtures.h"
#include "io/card_sources.h"
#include "recovery/fat_recovery.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the deleted files found and those whose bytes differ from the photo written (their
// names lost the first letter: "!MG_0001.JPG" is photos/IMG_0001.JPG).
class TFoundCount : public XDR::TXDRScanSite {
public:
  std::string Image, Photos;
  int Deleted = 0, Rebuilt = 0, Wrong = 0;
  bool IsTerminated() override { return false; }
  void BeginSection(int) override {}
  void SetSteps(uint32_t) override {}
  void Step() override {}
  void SetPermille(uint16_t) override {}
  void EndSection() override {}
  void FoundFile(XDR::TXDRFileItem& item) override {
    Deleted += item.IsDeletedEntry();
    Rebuilt += item.StartRebuilt;
    if (Photos.empty() || item.FileName.size() < 2) return;
    QuTest::TBytes got;
    std::ifstream in(Image, std::ios::binary);
    for (const XCore::TXBlock& b : item.Blocks) {
      const size_t at = got.size();
      got.resize(at + size_t(b.Size));
      in.seekg(b.Offset);
      in.read(reinterpret_cast<char*>(got.data() + at), b.Size);
    }
    Wrong += got != QuTest::ReadFileBytes(Photos + "/I" + item.FileName.substr(1));
  }
};

// Three timed scans, then one that compares the bytes.
double BestScan(const std::string& path, TFoundCount& found) {
  found.Image = path;
  const std::string photos = found.Photos;
  double best = 1e9;
  for (int run = 0; run < 4; ++run) {
    found.Photos = run == 3 ? photos : std::string();
    XCore::TXFileDiskIO io;
    if (!io.Open(path, XCore::ioRead)) return -1;
    XDR::TXDRDisk disk;
    disk.Thumbnails = false;
    if (!disk.Load(&io)) return -1;
    found.Deleted = found.Rebuilt = found.Wrong = 0;
    const auto t0 = Clock::now();
    XCore::TXBlocks used;
    disk.ScanDirectoryTree(used, found);
    disk.ScanLostFolders(found);
    if (run < 3) best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  if (!QuTest::CardToolsPresent()) {
    std::fprintf(stderr, "mkfs.fat and mtools are needed\n");
    return 1;
  }
  QuTest::TCard card = QuTest::TCard::Format("windows-bench", 4 * 1024 * 1024, 32, 64);
  card.MkDir("DCIM");
  QuTest::TFat32Layout fat(card);
  const std::string dir = card.Dir() + "/photos";
  std::filesystem::create_directories(dir);
  auto putBatch = [&](int from, int to) {
    std::vector<std::string> args = {"mcopy", "-i", card.Path()};
    for (int i = from; i < to; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i);
      QuTest::WriteFileBytes(dir + name, QuMedia::PlainJpeg(640 + 16 * (i % 8), 480, uint64_t(i + 1)));
      args.push_back(dir + name);
    }
    args.push_back("::DCIM/");
    QuTest::MustRun(args);
  };
  putBatch(0, 177);
  // The other 113 past cluster 65,535: the clusters before it are held as bad while they are written.
  const uint32_t free0 = QuTest::TFat32Layout::ClusterOf(card, "::DCIM/IMG_0176.JPG") + 16;
  fat.MarkBad(card, free0, 65536 + 100);
  putBatch(177, 290);
  fat.MarkFree(card, free0, 65536 + 100);
  std::vector<std::string> del = {"mdel", "-i", card.Path()};
  for (int i = 0; i < 290; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "::DCIM/IMG_%04d.JPG", i);
    del.push_back(name);
  }
  QuTest::MustRun(del);
  const std::string linuxCard = card.Dir() + "/linux.img";
  QuTest::MustRun({"cp", "--sparse=always", card.Path(), linuxCard});
  fat.ZeroDeletedHighWords(card, QuTest::TFat32Layout::ClusterOf(card, "::DCIM"));

  TFoundCount plain, windows;
  plain.Photos = windows.Photos = dir;
  const double tPlain = BestScan(linuxCard, plain);
  const double tWindows = BestScan(card.Path(), windows);
  std::printf("Linux-deleted card:   %.3f s, %d deleted found, %d with wrong bytes\n", tPlain, plain.Deleted, plain.Wrong);
  std::printf("Windows-deleted card: %.3f s, %d deleted found, %d starts rebuilt, %d with wrong bytes\n", tWindows,
              windows.Deleted, windows.Rebuilt, windows.Wrong);
  std::printf("Ratio: %.2fx (target <= 1.2x)\n", tWindows / tPlain);
  return 0;
}
