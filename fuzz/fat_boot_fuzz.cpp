// The boot sector detection and the FAT loader on hostile bytes: the input is a whole card image.
// Detection must answer consistently; loading must stay bounded by the image (no table larger than
// the clusters it can hold) and every cluster query must answer without looping.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "io/fat_volume.h"
#include "io/file_system_detection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  XCore::TXFAT fat;
  if (size >= 512) {
    std::memcpy(fat.BootSector.Bytes.data(), data, 512);
    const XCore::TXDetectedFileSystem d = XCore::XDetectFileSystem(data);
    if (d.Sound == d.LayoutName().empty() || (d.IsSoundFAT() && d.IsDamagedFAT())) std::abort();
  }
  fat.LoadFromStream(stream);
  if (fat.Count() < 2) std::abort();
  const int64_t cb = fat.ClusterBytes();
  if (cb > 0 && int64_t(fat.Count()) > int64_t(size) / cb + 3) std::abort();
  // Follow every chain for at most the table's length, and the free-cluster walk to its end.
  uint64_t steps = 0;
  for (uint32_t c = 2; c < fat.Count() && steps < 1000000; ++c)
    for (uint32_t n = fat.GetNextCluster(c), k = 0; n != 0 && k < fat.Count(); n = fat.GetNextCluster(n), ++k) ++steps;
  for (uint32_t c = fat.GetNextAvailableCluster(0); c != 0; c = fat.GetNextAvailableCluster(c))
    if (c >= fat.Count()) std::abort();
  return 0;
}
