// The directory-cluster reader and everything behind it on hostile bytes (long-name slots and
// their assembly included): the input is a whole card image that is loaded, walked from the root
// and searched for lost folders.
#include <cstdint>
#include <string>

#include "card_scan_harness.h"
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzscan::ScanCardImage<XDR::TXDRDisk>(
      data, size,
      // One input at a time, pictures on this thread: crashes point at their input.
      [](XDR::TXDRDisk& disk) { disk.PictureThreads = 0; },
      // A blank 8.3 name leaves the name empty for the scan to number; the extension is always
      // there. A long name assembled from slots names the file, and is text: UTF-8 without
      // control bytes.
      [](const XDR::TXDRFileItem& item) {
        return !item.Extension.empty() &&
               (item.LongName.empty() || (item.FileName == item.LongName && PlainUtf8(item.LongName)));
      });
  return 0;
}
