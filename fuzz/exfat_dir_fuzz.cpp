// exFAT entry sets and everything behind them on hostile bytes: the input is parsed as directory
// bytes on its own, then as a whole card image that is loaded, walked from the root and searched
// for lost folders.
#include <cstdint>
#include <cstdlib>

#include "card_scan_harness.h"
#include "io/exfat_entries.h"
#include "recovery/exfat_recovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XCore::TXExFatDirectory dir;
  XCore::XParseExFatDirectory(data, size, dir);
  size_t entries = 0;
  for (const auto& s : dir.Sets) {
    if (s.Entries < 3 || s.Name.empty() || s.Name.size() > 255) std::abort();
    entries += s.Entries;
  }
  if (entries > size / XCore::kExFatEntryBytes) std::abort();

  fuzzscan::ScanCardImage<XDR::TXDRExFatDisk>(
      data, size, [](XDR::TXDRExFatDisk& disk) { disk.Thumbnails = false; },
      // The whole name is the long one; exFAT has no 8.3 name.
      [](const XDR::TXDRFileItem& item) {
        return !item.FileName.empty() && item.LongName == item.FileName && item.ShortName.empty();
      });
  return 0;
}
