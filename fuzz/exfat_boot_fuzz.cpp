// The exFAT boot region, FAT, bitmap and up-case loader on hostile bytes: the input is a whole
// card image. Tables must stay bounded by the image, and every chain and free-cluster walk must end.
#include <cstdint>
#include <cstdlib>

#include "io/exfat_volume.h"
#include "io/free_clusters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  XCore::TXExFat fs;
  if (fs.Load(stream) == XCore::TXExFatLoad::NotExFat) return 0;
  const int64_t cb = fs.ClusterBytes();
  if (cb < 512 || int64_t(fs.Count()) > int64_t(size) / cb + 3) std::abort();
  if (!fs.UpCaseTable.empty() && fs.UpCaseTable.size() != 65536) std::abort();
  std::vector<uint32_t> clusters;
  for (uint32_t c = 2; c < fs.Count() && c < 4096; ++c) {
    const uint64_t covered = fs.Clusters(c, uint64_t(1) << 40, false, clusters);
    if (clusters.size() > fs.Count() || covered > uint64_t(clusters.size()) * uint64_t(cb)) std::abort();
  }
  // The free-cluster index agrees with the bitmap, cluster by cluster and in its counts.
  XCore::TXFreeClusters free;
  free.Build(fs.Bitmap, 2, fs.Count());
  uint32_t last = 0;
  uint64_t seen = 0;
  for (uint32_t c = free.NextFree(0); c != 0; c = free.NextFree(c)) {
    if (c <= last || c >= fs.Count() || !fs.IsFree(c)) std::abort();
    last = c;
    ++seen;
  }
  if (seen != free.FreeIn(0, fs.Count())) std::abort();
  return 0;
}
