// Finding files through the card's FAT. Load reads the boot sector and the
// cluster table; ScanDirectoryTree walks the directories from the root and reports intact and
// deleted files; ScanLostFolders searches the free clusters for directory clusters nobody points
// to any more and reports their files as deleted ones.
//
// Deleted files are assumed to occupy the free clusters from their first cluster on, in
// increasing order; their first 4,096 bytes must not be all 0x00 or all 0xFF, and a file of a
// known format must pass its recogniser's check.
//
// The scan talks to its caller through a TXDRScanSite: cancellation, progress sections and the
// delivery of each found file. Everything runs on the calling (scan) thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/workers.h"
#include "io/fat_volume.h"
#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/deleted_start_search.h"
#include "recovery/found_files.h"
#include "recovery/picture_pool.h"

namespace XCore {
class TXCustomDiskIO;
}

namespace XDR {

using XCore::TXDirEntry;
using XCore::TXFAT;

// One directory entry read from a directory cluster.
struct TXDRDirEntryObject {
  TXDirEntry Entry;
  bool FAT32 = false;  // take the first cluster's high word
  bool Used = false;   // turned into a found file, or rejected
  std::string LongName;   // UTF-8; empty when no long name belongs to the entry
  uint8_t FirstByte = 0;  // the short name's first byte; of a deleted entry, the one its long name tells
};

// A directory cluster of the tree; cluster 1 stands for the FAT12/16 root directory. Only where it
// lies is kept: its entries are read again when they are needed, so that a card full of
// directory-like clusters costs no memory in proportion to its size.
struct TXDRDirCluster {
  uint32_t Cluster = 0;
  int64_t Offset = 0;
  int64_t Sectors = 0;
  // Long-name slots left at the end of the cluster before it in its folder's chain (rare: a name
  // split across two clusters).
  XCore::TXLongNameSlots LongNames;
};
using TXDRDirClusterList = std::vector<TXDRDirCluster>;

// What the scan needs from its caller. The progress calls act on the caller's current progress
// section (thousandths, nested sections).
class TXDRScanSite {
public:
  virtual ~TXDRScanSite() = default;
  // The worker was told to stop, or the application is shutting down.
  virtual bool IsTerminated() = 0;
  virtual void BeginSection(int percent) = 0;
  virtual void SetSteps(uint32_t steps) = 0;
  virtual void Step() = 0;
  virtual void SetPermille(uint16_t permille) = 0;
  virtual void EndSection() = 0;
  // A candidate file, delivered at once on the scan thread.
  virtual void FoundFile(TXDRFileItem& item) = 0;
};

// The scan site of a scan thread: cancellation and progress through its worker (and the
// application shutting down); each found file travels in a TXDRFoundFileAspect delivered at once
// to the worker's observers.
class TXDRWorkerSite : public TXDRScanSite {
public:
  explicit TXDRWorkerSite(XCore::IXWorker* worker) : FWorker(worker) {}
  bool IsTerminated() override;
  void BeginSection(int percent) override;
  void SetSteps(uint32_t steps) override;
  void Step() override;
  void SetPermille(uint16_t permille) override;
  void EndSection() override;
  void FoundFile(TXDRFileItem& item) override;

private:
  XCore::IXProgress* Progress() const { return FWorker ? FWorker->GetProgress() : nullptr; }
  XCore::IXWorker* FWorker;
};

// The recogniser step for one candidate. deciding: a deleted or lost file, whose check decides;
// otherwise the check is informative. Sets Dimensions, Thumbnail and the thumbnail status; answers
// false to reject the file (only meaningful when deciding).
using TXDRRecogniserStep =
    std::function<bool(TXDRFileItem& item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site)>;

// The recognisers' step: FormatClassOfExtension picks the class (none: the item stays as it is and
// is accepted); Check on a search over the file's intervals decides for deleted files, CheckBlocks
// informs for live ones; then the picture size and, when thumbnails is set, the thumbnail.
bool XRecogniserStep(TXDRFileItem& item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site,
                     bool thumbnails);
// The check half of that step: answers false to reject; recogniser receives the format's
// recogniser (null when the extension has none).
bool XCheckCandidate(TXDRFileItem& item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site,
                     std::unique_ptr<TXDRScanFormat>& recogniser);

// A live file whose intervals run past the end of the card (an image cut short): keeps what can be
// read and marks it incomplete. False when nothing of it can be read.
bool XKeepReadable(TXDRFileItem& item, int64_t end);

// The content test of a deleted file: its first 4,096 bytes are all 0x00 or all 0xFF (an erased or
// never-written area). unreadable: they lie beyond the end of the card.
constexpr int64_t kContentTestBytes = 4096;
bool XContentLooksBlank(XPlatform::TStream& disk, const XCore::TXBlocks& blocks, bool& unreadable);

// What both card readers do with a candidate once its bytes are known: the recogniser's check,
// its picture (drawn by the pool's threads while the scan goes on), and the delivery in card order.
class TXDRCandidateStage {
public:
  // Replaces the recognisers' step (tests); unset: XRecogniserStep.
  TXDRRecogniserStep Recogniser;
  // Draw thumbnails of the candidates (off: checks and picture sizes only).
  bool Thumbnails = true;
  // Threads that draw them while the scan goes on (found files still arrive in card order);
  // 0 draws each on the scan thread before it is delivered.
  int PictureThreads = XPictureThreads();
  // Asked before a candidate's recogniser runs (pictures are costly): false drops it, as the
  // caller's filter would (a type not looked for, a deleted file over the clusters of one already
  // found). Unset: every candidate goes on.
  std::function<bool(const TXDRFileItem& item)> Wanted;

  // Takes the recogniser settings of another reader (callers set them on the FAT one).
  void TakeSettings(const TXDRCandidateStage& from);

protected:
  ~TXDRCandidateStage();
  // The recogniser step alone, on the scan thread.
  bool RunRecogniser(TXDRFileItem& item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site);
  // Runs the recogniser step and delivers the file, now or (its picture drawn by the pool) in
  // order later; false when the check rejected it.
  bool Conclude(std::unique_ptr<TXDRFileItem> item, bool deciding, XPlatform::TStream& disk, TXDRScanSite& site);
  // Delivers what the pool still holds (drops it when the scan was stopped).
  void FinishPictures(TXDRScanSite& site);
  // Forgets what the pool holds (a new card).
  void DiscardPictures();

private:
  std::unique_ptr<TXDRPicturePool> FPictures;
};

class TXDRDisk : public XCore::TXDisk, public TXDRCandidateStage {
public:
  TXDRDisk();

  bool Valid = false;
  // The boot sector names FAT16 or FAT32 but its geometry is nonsense (a damaged card).
  bool Damaged = false;
  // The tree's directory clusters, in cluster order after the walk.
  TXDRDirClusterList DirClusters;
  // Lost folders found by the last search.
  uint32_t LostFolders = 0;
  // The OEM code page of the card's short names (437, 850): how their bytes from 0x80 up read,
  // and which first letter a deleted entry's long name gives it.
  int CodePage = 850;
  // Starts of Windows-deleted FAT32 entries rebuilt from their low word; its Unresolved lists the
  // files left out because their start could not be told apart.
  TXDRStartSearch StartSearch;

  TXFAT& FAT() const { return *FFAT; }
  XPlatform::TStream* Stream() const { return FStream; }

  void Clear();
  // Reads the boot sector and the cluster table of the card behind stream. fileSystemName: what
  // the source reports (a non-empty name without "FAT" is not read); diskSize: the readable size
  // when known. Answers Valid: a FAT16 or FAT32 volume whose boot sector passes the card layer's
  // geometry checks (XReadBootSectorInfo); one that names FAT16/32 and fails them is Damaged.
  bool Load(XPlatform::TStream& stream, const std::string& fileSystemName = {}, int64_t diskSize = 0);
  // The same over an opened card source; its DiskInfo gets BytesPerSector and ClusterSize from
  // the boot sector when it has none. False when the source is not open.
  bool Load(XCore::TXCustomDiskIO* diskIO);

  // Walks the tree from the root, reports intact files (their intervals and the last cluster of
  // each chain are added to usedBlocks), then deleted files.
  void ScanDirectoryTree(XCore::TXBlocks& usedBlocks, TXDRScanSite& site);
  // Finds free clusters that hold directory entries, marks them clAvailableFolder, and reports
  // every file entry not used yet (of the tree and of the lost folders) as a deleted file.
  void ScanLostFolders(TXDRScanSite& site);
  // The same, reporting through a scan thread's worker.
  void ScanDirectoryTree(XCore::TXBlocks& usedBlocks, XCore::IXWorker* worker) {
    TXDRWorkerSite site(worker);
    ScanDirectoryTree(usedBlocks, site);
  }
  void ScanLostFolders(XCore::IXWorker* worker) {
    TXDRWorkerSite site(worker);
    ScanLostFolders(site);
  }

  // The single steps, for tests and callers that drive them one by one.
  void RecoverIntact(TXDRDirEntryObject& entry, XCore::TXBlocks& usedBlocks, TXDRScanSite& site);
  void RecoverDeleted(TXDRDirEntryObject& entry, TXDRScanSite& site);
  // The file and folder entries of a directory cluster (sectors of 512 bytes at offset), with
  // their long names, up to its first end marker. strict: the first implausible entry ends it too
  // (the test for lost folders); otherwise it is skipped. longNames: slots carried over from the
  // folder's previous cluster, and left for its next one.
  void ReadDirEntries(int64_t offset, int64_t sectors, std::vector<TXDRDirEntryObject>& entries, bool strict = true,
                      XCore::TXLongNameSlots* longNames = nullptr);

  // The item fields taken from a directory entry: FileName (the long name when there is one),
  // LongName, ShortName, Extension and the three times. A deleted entry's lost first letter is
  // the one its long name tells, else "!".
  // Short names are read in codePage (the card's OEM code page).
  static void FillFromEntry(TXDRFileItem& item, const TXDRDirEntryObject& entry, int codePage = 850);
  static void FillFromEntry(TXDRFileItem& item, const TXDirEntry& entry, int codePage = 850);

private:
  // Reads the tree's directory clusters once each (folders pointing back into the tree cannot
  // loop) and answers how many entries they hold.
  size_t WalkTree(TXDRScanSite& site);
  bool ReadAt(void* buffer, int32_t count, int64_t offset);
  // FFreeAfter[c]: free clusters numbered above c, so that a deleted file claiming more than the
  // card has left is turned down at once.
  void CountFreeClusters();
  // The run of a deleted file of size bytes from cluster c: the free clusters from there on.
  // False when c is not free or the card has too few free clusters left.
  bool DeletedRun(uint32_t c, int64_t size, XCore::TXBlocks& blocks);
  // Rebuilds the starts of a folder's deleted entries that kept only their low word (lost: a
  // lost folder's entries, all taken as deleted).
  void ResolveDeletedStarts(const std::vector<TXDRDirEntryObject>& entries, bool lost, TXDRScanSite& site);

  TXFAT* FFAT;  // owned through TXDisk
  XPlatform::TStream* FStream = nullptr;
  bool FFAT32 = false;
  std::vector<uint32_t> FFreeAfter;
  std::vector<bool> FInChain;  // the clusters of the chain being followed
};

}  // namespace XDR
