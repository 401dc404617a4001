// One scanner per file system, and the table that finds the one for a card. A scanner detects its
// volume from the first sectors (after the io layer's XDetectFileSystem has looked at sector 0),
// opens it (reads its tables), offers the passes a scan runs over it in order, and maps its free
// space. A further pass (a deep scan of the free space) is one more entry in Passes.
//
// The table lists every scanner; the scan, the command line, the device list and the disk page
// ask it which file systems can be read and which scanner reads a card.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/block_intervals.h"
#include "io/file_system_detection.h"
#include "io/partition_table.h"
#include "platform/stream.h"
#include "recovery/candidate_stage.h"
#include "recovery/deleted_start_search.h"

namespace XCore {
class TXCustomDiskIO;
}

namespace XDR {

// One pass over an opened volume. usedBlocks: the areas live files account for (the tree pass
// adds to it); site: cancellation, progress (the pass's own section) and each found file.
struct TXDRScanPass {
  std::string Name;
  // Files found from this pass on come from lost folders or free space, not from the tree.
  bool FindsLostFiles = false;
  std::function<void(XCore::TXBlocks& usedBlocks, TXDRScanSite& site)> Run;
};

class TXDRVolumeScanner : public TXDRCandidateStage {
public:
  virtual ~TXDRVolumeScanner();
  // Whether the volume is this scanner's: first is what the detection read in sector 0; stream
  // (at any position) serves a scanner that looks further (a backup boot region).
  virtual bool Detect(const XCore::TXDetectedFileSystem& first, XPlatform::TStream& stream) const = 0;
  // Reads the volume's tables from an opened card source; false when it cannot be read as one.
  virtual bool Open(XCore::TXCustomDiskIO* io) = 0;
  // Forgets the card.
  virtual void Clear() = 0;
  // The passes a scan runs, in order.
  virtual std::vector<TXDRScanPass> Passes() = 0;
  // The clusters the file system counts as free, as byte intervals of the volume, in order.
  virtual XCore::TXBlocks FreeSpace() const = 0;
  // Deleted files of the last scan left out because their start could not be told apart.
  virtual std::vector<TXDRUnresolvedStart> UnresolvedStarts() const { return {}; }
  // The size of the clusters FreeSpace counts in (files start on them).
  virtual int64_t ClusterBytes() const { return 512; }
};

// The passes of a scanner that reads a directory tree: its live files (the walk), the deleted
// entries the walk met, and the search for lost folders.
template <class Scanner>
std::vector<TXDRScanPass> XTreeAndLostFolderPasses(Scanner& scanner) {
  return {{"live files", false,
           [&scanner](XCore::TXBlocks& used, TXDRScanSite& site) { scanner.ScanLiveFiles(used, site); }},
          {"deleted entries", false, [&scanner](XCore::TXBlocks&, TXDRScanSite& site) { scanner.ScanDeletedEntries(site); }},
          {"lost folders", true, [&scanner](XCore::TXBlocks&, TXDRScanSite& site) { scanner.ScanLostFolders(site); }}};
}

// The runs of free clusters among first .. count-1, as byte intervals (clusterBytes each).
XCore::TXBlocks XFreeClusterRuns(uint32_t first, uint32_t count, int64_t clusterBytes,
                                 const std::function<bool(uint32_t)>& isFree,
                                 const std::function<int64_t(uint32_t)>& offsetOf);

// A row of the scanner table: the file systems (as the detection names them) one scanner reads,
// and how to make it. Reads gives the names lists and messages show ("FAT16, FAT32 or exFAT").
struct TXDRScannerRow {
  std::vector<std::string> Reads;
  std::function<std::unique_ptr<TXDRVolumeScanner>()> Create;
};

// The scanners, in the order a card is offered to them.
const std::vector<TXDRScannerRow>& XScannerTable();

// Adds a row for the life of this object (a scanner built elsewhere, or a test's).
class TXDRScannerRegistration {
public:
  explicit TXDRScannerRegistration(TXDRScannerRow row);
  ~TXDRScannerRegistration();
  TXDRScannerRegistration(const TXDRScannerRegistration&) = delete;
  TXDRScannerRegistration& operator=(const TXDRScannerRegistration&) = delete;

private:
  size_t FIndex;
};

// One scanner of each row, for a scan's work data.
std::vector<std::unique_ptr<TXDRVolumeScanner>> XCreateScanners();

// The scanner of scanners that takes the card behind io, opened; null when none does. The first
// sector is read and detected once; each scanner in turn that detects it is opened, and the first
// one that opens is the card's.
TXDRVolumeScanner* XOpenScanner(const std::vector<std::unique_ptr<TXDRVolumeScanner>>& scanners,
                                XCore::TXCustomDiskIO* io);

// Whether a scanner reads the file system of this name ("FAT16", "exFAT", ...).
bool XIsScannable(const std::string& fileSystemName);
// The partitions of table that hold a file system a scanner reads.
std::vector<const XCore::TXPartition*> XScannablePartitions(const XCore::TXPartitionTable& table);
// The names of the file systems the scanners read, for messages: "FAT16, FAT32 or exFAT".
std::string XScannableNamesText(const std::string& lastJoin = " or ");

}  // namespace XDR
