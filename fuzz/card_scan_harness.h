// What the FAT and exFAT directory fuzzers share: the input is taken as a whole card image that is
// loaded, walked from the root and searched for lost folders, and every progress call, every
// file found and the free-space map must make sense (abort otherwise, so the fuzzer keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/stream.h"
#include "recovery/fat_recovery.h"

namespace fuzzscan {

// Whether a found file's name is as its reader must leave it.
using TNameCheck = bool (*)(const XDR::TXDRFileItem& item);

class TFuzzSite : public XDR::TXDRScanSite {
public:
  explicit TFuzzSite(TNameCheck nameOk) : FNameOk(nameOk) {}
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
    if (item.GetSize() <= 0 || !FNameOk(item)) std::abort();
    for (const XCore::TXBlock& b : item.Blocks)
      if (b.Offset < 0 || b.Size <= 0) std::abort();
  }

private:
  TNameCheck FNameOk;
};

// Loads the image into a Disk that setup has prepared, then scans its folders and lost folders.
template <class Disk, class Setup>
void ScanCardImage(const uint8_t* data, size_t size, Setup setup, TNameCheck nameOk) {
  XPlatform::TBytesStream stream(data, size);
  Disk disk;
  setup(disk);
  if (!disk.Load(stream)) return;
  TFuzzSite site(nameOk);
  XCore::TXBlocks used;
  disk.ScanDirectoryTree(used, site);
  disk.ScanLostFolders(site);
  if (site.Depth != 0) std::abort();
  for (const XCore::TXBlock& b : disk.FreeSpace())
    if (b.Offset < 0 || b.Size <= 0) std::abort();
}

}  // namespace fuzzscan
