// The FAT scan against the physical limit: the directory walk plus the lost-folder search (with
// thumbnails off) on a card image held in the page cache, against a plain sequential read of the
// same image in the same run; then the whole scan with thumbnails and its cost per found picture.
//
//   fat_bench [IMAGE]   (default: build/bench/fat32-4g.img, made by bench/make-cards)
//
// Each measurement runs three times after a warm-up read; the best time counts. Prints the times
// and the ratios. Target: walk + lost-folder search at most 1.5x the plain read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "io/card_sources.h"
#include "recovery/fat_recovery.h"

namespace {

using Clock = std::chrono::steady_clock;

class TCountingSite : public XDR::TXDRScanSite {
public:
  int Files = 0, Deleted = 0, Pictures = 0;
  bool IsTerminated() override { return false; }
  void BeginSection(int) override {}
  void SetSteps(uint32_t) override {}
  void Step() override {}
  void SetPermille(uint16_t) override {}
  void EndSection() override {}
  void FoundFile(XDR::TXDRFileItem& item) override {
    ++Files;
    Deleted += item.IsDeletedEntry();
    Pictures += !item.Thumbnail->IsEmpty();
  }
};

double Best(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Reads the whole image with 256 KiB reads, as the card stream's cache does.
int64_t PlainRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<char> buf(256 * 1024);
  int64_t total = 0, off = 0;
  for (ssize_t n; (n = ::pread(fd, buf.data(), buf.size(), off)) > 0; off += n) total += n;
  ::close(fd);
  return total;
}

TCountingSite Scan(const std::string& path, bool thumbnails) {
  TCountingSite site;
  XCore::TXFileDiskIO io;
  if (!io.Open(path, XCore::ioRead)) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return site;
  }
  XDR::TXDRDisk disk;
  disk.Thumbnails = thumbnails;
  if (!disk.Load(&io)) {
    std::fprintf(stderr, "%s: not a FAT16/FAT32 volume\n", path.c_str());
    return site;
  }
  XCore::TXBlocks used;
  disk.ScanDirectoryTree(used, site);
  disk.ScanLostFolders(site);
  return site;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "build/bench/fat32-4g.img";
  int64_t size = PlainRead(path);  // warm-up: bring the image into the page cache
  if (size <= 0) {
    std::fprintf(stderr, "no card image at %s (make one with bench/make-cards)\n", path.c_str());
    return 1;
  }
  std::printf("Card image %s: %.2f GiB\n", path.c_str(), double(size) / (1 << 30));

  double plain = Best(3, [&] { PlainRead(path); });
  TCountingSite fast;
  double walk = Best(3, [&] { fast = Scan(path, false); });
  std::printf("  plain sequential read           %8.3f s  (%.0f MB/s)\n", plain, double(size) / plain / 1e6);
  std::printf("  walk + lost folders, no pictures %8.3f s  %.2fx the plain read  (%d files, %d deleted)\n", walk,
              walk / plain, fast.Files, fast.Deleted);

  TCountingSite full;
  double whole = Best(1, [&] { full = Scan(path, true); });
  std::printf("  whole scan with thumbnails       %8.3f s  %.2fx the plain read  (%d pictures drawn, %.2f ms each)\n",
              whole, whole / plain, full.Pictures, full.Pictures ? (whole - walk) * 1000 / full.Pictures : 0.0);
  std::printf("Target: walk + lost-folder search at most 1.5x the plain read: %s\n", walk <= 1.5 * plain ? "met" : "NOT met");
  return 0;
}
