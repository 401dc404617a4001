// The directory-cluster reader and everything behind it on hostile bytes (long-name slots and
// their assembly included): the input is a whole card image that is loaded, walked from the root
// and searched for lost folders.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "recovery/fat_recovery.h"

namespace {
bool PlainUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 1 && (c < 0x20 || c == 0x7F))) return false;
    for (size_t k = 1; k < n; ++k)
      if ((uint8_t(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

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
    // A long name assembled from slots names the file, and is text: UTF-8 without control bytes.
    if (!item.LongName.empty() && (item.FileName != item.LongName || !PlainUtf8(item.LongName))) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XPlatform::TBytesStream stream(data, size);
  XDR::TXDRDisk disk;
  disk.PictureThreads = 0;  // one input at a time, pictures on this thread: crashes point at their input
  if (!disk.Load(stream)) return 0;
  TFuzzSite site;
  XCore::TXBlocks used;
  disk.ScanDirectoryTree(used, site);
  disk.ScanLostFolders(site);
  if (site.Depth != 0) std::abort();
  return 0;
}
