// exFAT entry sets and everything behind them on hostile bytes: the input is parsed as directory
// bytes on its own, then as a whole card image that is loaded, walked from the root and searched
// for lost folders.
#include <cstdint>
#include <cstdlib>

#include "io/exfat_entries.h"
#include "recovery/exfat_recovery.h"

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
    // The whole name is the long one; exFAT has no 8.3 name.
    if (item.GetSize() <= 0 || item.FileName.empty() || item.LongName != item.FileName || !item.ShortName.empty()) std::abort();
    for (const XCore::TXBlock& b : item.Blocks)
      if (b.Offset < 0 || b.Size <= 0) std::abort();
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XCore::TXExFatDirectory dir;
  XCore::XParseExFatDirectory(data, size, dir);
  size_t entries = 0;
  for (const auto& s : dir.Sets) {
    if (s.Entries < 3 || s.Name.empty() || s.Name.size() > 255) std::abort();
    entries += s.Entries;
  }
  if (entries > size / XCore::kExFatEntryBytes) std::abort();

  XPlatform::TBytesStream stream(data, size);
  XDR::TXDRExFatDisk disk;
  disk.Thumbnails = false;
  if (!disk.Load(stream)) return 0;
  TFuzzSite site;
  XCore::TXBlocks used;
  disk.ScanDirectoryTree(used, site);
  disk.ScanLostFolders(site);
  if (site.Depth != 0) std::abort();
  return 0;
}
