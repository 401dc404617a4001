/*
 * Keeps one process-wide table of scanner rows, FAT and exFAT built in, plus rows added by
 * registration objects for their lifetime. Everything else answers from the table's live rows.
 * XCreateScanners makes one scanner per row, and XOpenScanner reads sector 0 once and offers it to
 * those scanners in row order. XIsScannable, XScannablePartitions and XScannableNamesText list the
 * file-system names of the rows. XFreeClusterRuns turns a per-cluster free test into merged byte
 * intervals.
 */
#include "recovery/volume_scanner.h"

#include <algorithm>
#include <mutex>

#include "io/card_sources.h"
#include "recovery/exfat_recovery.h"
#include "recovery/fat_recovery.h"

namespace XDR {

namespace {

template <class Scanner>
std::unique_ptr<TXDRVolumeScanner> Make() {
  return std::make_unique<Scanner>();
}

// Registration and removal change Rows under Lock, then rebuild Live, which is what the readers
// below use.
struct TTable {
  std::mutex Lock;
  // A row added and later removed stays as an empty slot, so that every registration keeps its index.
  std::vector<TXDRScannerRow> Rows = {
      {{"FAT16", "FAT32"}, Make<TXDRDisk>},
      {{"exFAT"}, Make<TXDRExFatDisk>},
  };
  std::vector<TXDRScannerRow> Live;  // Rows without the removed ones

  TTable() { Refresh(); }
  void Refresh() {
    Live.clear();
    for (const TXDRScannerRow& r : Rows)
      if (r.Create) Live.push_back(r);
  }
};

// A function-local static is built on first use, so a registration made during static
// initialisation finds the table ready.
TTable& Table() {
  static TTable table;
  return table;
}

}  // namespace

TXDRVolumeScanner::~TXDRVolumeScanner() = default;

// Returns a reference to Live, so a later registration or removal changes what the holder sees.
const std::vector<TXDRScannerRow>& XScannerTable() { return Table().Live; }

TXDRScannerRegistration::TXDRScannerRegistration(TXDRScannerRow row) {
  TTable& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  // The index is taken before the push, so it names the new row. The destructor empties that slot
  // instead of erasing it, so the other registrations' indexes stay valid.
  FIndex = t.Rows.size();
  t.Rows.push_back(std::move(row));
  t.Refresh();
}

TXDRScannerRegistration::~TXDRScannerRegistration() {
  TTable& t = Table();
  std::lock_guard<std::mutex> hold(t.Lock);
  // An emptied row has no Create, so Refresh leaves it out of Live.
  t.Rows[FIndex] = {};
  t.Refresh();
}

XCore::TXBlocks XFreeClusterRuns(uint32_t first, uint32_t count, int64_t clusterBytes,
                                 const std::function<bool(uint32_t)>& isFree,
                                 const std::function<int64_t(uint32_t)>& offsetOf) {
  XCore::TXBlocks free;
  // Each run is merged into one interval, then c jumps past it. For example, with clusters 3..5
  // free and 6 used, one interval starts at offsetOf(3) with length 3 x clusterBytes. Then c = 6
  // and ++c skips cluster 6, which is already known to be used.
  for (uint32_t c = first; c < count; ++c) {
    if (!isFree(c)) continue;
    uint32_t end = c + 1;
    while (end < count && isFree(end)) ++end;
    free.Add(offsetOf(c), int64_t(end - c) * clusterBytes);
    c = end;
  }
  return free;
}

std::vector<std::unique_ptr<TXDRVolumeScanner>> XCreateScanners() {
  std::vector<std::unique_ptr<TXDRVolumeScanner>> scanners;
  for (const TXDRScannerRow& row : XScannerTable()) scanners.push_back(row.Create());
  return scanners;
}

TXDRVolumeScanner* XOpenScanner(const std::vector<std::unique_ptr<TXDRVolumeScanner>>& scanners,
                                XCore::TXCustomDiskIO* io) {
  XPlatform::TStream* stream = io ? io->GetStream() : nullptr;
  if (!stream) return nullptr;
  uint8_t sector[512] = {};
  // The read's result is not checked; the buffer starts zeroed.
  XCore::ReadAt(*stream, sector, sizeof sector, 0);  // a card shorter than a sector detects as nothing
  const XCore::TXDetectedFileSystem first = XCore::XDetectFileSystem(sector);
  // A scanner that detects the card but fails to open it passes the card on to the next one.
  for (const auto& scanner : scanners)
    if (scanner->Detect(first, *stream) && scanner->Open(io)) return scanner.get();
  return nullptr;
}

bool XIsScannable(const std::string& fileSystemName) {
  for (const TXDRScannerRow& row : XScannerTable())
    if (std::find(row.Reads.begin(), row.Reads.end(), fileSystemName) != row.Reads.end()) return true;
  return false;
}

std::vector<const XCore::TXPartition*> XScannablePartitions(const XCore::TXPartitionTable& table) {
  std::vector<const XCore::TXPartition*> r;
  for (const XCore::TXPartition& p : table.Partitions)
    if (XIsScannable(p.FileSystem)) r.push_back(&p);
  return r;
}

std::string XScannableNamesText(const std::string& lastJoin) {
  std::vector<std::string> names;
  for (const TXDRScannerRow& row : XScannerTable()) names.insert(names.end(), row.Reads.begin(), row.Reads.end());
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // For example, with FAT16, FAT32 and exFAT and " or ", the text is "FAT16, FAT32 or exFAT"; a
    // single name gets no separator.
    if (i > 0) text += i + 1 == names.size() ? lastJoin : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace XDR
