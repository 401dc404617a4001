// The directory-cluster reader and everything behind it on hostile bytes: the input is a whole
// card image that is loaded, walked from the root and searched for lost folders.
#include <cstdint>

#include "card_scan_harness.h"
#include "recovery/fat_recovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzscan::ScanCardImage<XDR::TXDRDisk>(
      data, size,
      // One input at a time, pictures on this thread: crashes point at their input.
      [](XDR::TXDRDisk& disk) { disk.PictureThreads = 0; },
      // A blank 8.3 name leaves the name empty for the scan to number; the extension is always there.
      [](const XDR::TXDRFileItem& item) { return !item.Extension.empty(); });
  return 0;
}
