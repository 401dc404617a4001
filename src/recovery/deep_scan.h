// The deep pass: one sequential sweep over the parts of a card that no found file claims, looking
// for the start of a known format at every granule (a cluster; 512 bytes where the card's file
// system cannot be read). The format's recogniser decides where the file ends and whether it is
// whole (a JPEG by decoding it to its end); only such files are reported, as carved files named by
// their date taken (else their type and place). A thread of its own reads the card in large
// blocks while the scan thread looks at what it read for starts, and the starts are decided on
// every core while the sweep goes on; memory stays bounded (one claim bit per granule, a few
// blocks read ahead and kept, a bounded number of starts waiting for their decision).
#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/candidate_stage.h"
#include "recovery/deep_scan_reads.h"

namespace XDR {

class TXDRDeepScan : public TXDRCandidateStage {
public:
  // disk: the volume (it must outlive the object); areas: the byte intervals to sweep, in card
  // order, each starting on a granule.
  TXDRDeepScan(XPlatform::TStream& disk, const XCore::TXBlocks& areas, int64_t granule);
  ~TXDRDeepScan();
  // Sweeps once, delivering each carved file to site in card order (its progress is the site's
  // current section, in thousandths). Answers the number of files delivered.
  int Run(TXDRScanSite& site);

  // The size of each read of the sweep.
  static constexpr int32_t kReadBytes = 4 << 20;

private:
  class TClaims;
  class TDecisions;
  struct TStart {
    int64_t Offset;
    std::string Extension;  // the format its first bytes show
  };
  struct TCarving {
    XCore::TXBlocks File;  // none: nothing validates there
    std::string Type;
    uint64_t ClaimsSeen = 0;  // files claimed when it was decided
    QImage Thumbnail;  // drawn by the decode that validated it, where that could
  };
  // Where the file at start ends and whether it validates, against the claims as they stand;
  // any thread. stop ends it early (as nothing).
  TCarving Decide(const TStart& start, const std::atomic<bool>& stop) const;
  // Claims the carved file, names it and hands it on.
  void Deliver(const TStart& start, const TCarving& carving, TXDRScanSite& site);
  // The sweep itself, with FSweep and FReads set up; once stopped, the files already decided go
  // to decided.
  void Sweep(TXDRScanSite& site, TXDRScanSite& decided);
  // Its reads and the starts found in them, delivered as they are decided, until the end or a stop.
  void SweepUntilStopped(TXDRScanSite& site, TDecisions& decisions);
  // Delivers the decided start unless a file delivered before took it meanwhile (again: decides
  // it anew when the file delivered took some of its granules; else it is dropped).
  void Take(const TStart& start, TCarving carving, TXDRScanSite& site, bool again = true);
  std::string NameOf(const TXDRFileItem& item, int64_t offset, const std::string& ext);

  XPlatform::TStream& FDisk;
  XCore::TXBlocks FAreas;
  int64_t FGranule;
  std::unique_ptr<TClaims> FClaims;
  std::unique_ptr<TXDRSweepReads> FSweep;
  std::unique_ptr<XPlatform::TStream> FReads;  // the card through FSweep, for the scan thread
  std::set<std::string> FNames;
  int FFound = 0;
};

// The parts of areas (in card order) that no interval of taken covers.
XCore::TXBlocks XBlocksWithout(const XCore::TXBlocks& areas, std::vector<XCore::TXBlock> taken);

}  // namespace XDR
