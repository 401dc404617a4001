// The directory-cluster reader and everything behind it on hostile bytes: the input is a whole
// card image that is loaded, walked from the root and searched for lost folders.
#include <cstdint>
#include <cstdlib>

#include "recovery/fat_recovery.h"

namespace {
class TFuzzSite : public XDR::TXDRScanSite {
public:
  int Depth = 0;
  bool IsTerminated() override { return false; }
  void BeginSection(int) override { ++Depth; }
  void SetSteps(uint32_t) override {}
  void Step() override {}
  void SetPermille(uint16_t p) override {
    if (p > 1000) std::abort();
  }
  void EndSection() override {
    if (--Depth < 0) std::abort();
  }
  void FoundFile(XDR::TXDRFileItem& item) override {
    // A blank 8.3 name leaves the name empty for the scan to number; the extension is always there.
    if (item.GetSize() <= 0 || item.Extension.empty()) std::abort();
    for (const XCore::TXBlock& b : item.Blocks)
      if (b.Offset < 0 || b.Size <= 0) std::abort();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  XDR::TXDRDisk disk;
  if (!disk.Load(stream)) return 0;
  TFuzzSite site;
  XCore::TXBlocks used;
  disk.ScanDirectoryTree(used, site);
  disk.ScanLostFolders(site);
  if (site.Depth != 0) std::abort();
  return 0;
}
