// Finding files through the card's FAT. Load reads the boot sector and the
// cluster table; ScanDirectoryTree walks the directories from the root and reports intact and
// deleted files; ScanLostFolders searches the free clusters for directory clusters nobody points
// to any more and reports their files as deleted ones.
//
// Deleted files are assumed to occupy the free clusters from their first cluster on, in
// increasing order; their first 4,096 bytes must not be all 0x00 or all 0xFF, and a file of a
// known format must pass its recogniser's check.
//
// The scan talks to its caller through a TXDRScanSite (candidate_stage.h). Everything runs on the
// calling (scan) thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/workers.h"
#include "io/fat_volume.h"
#include "io/block_intervals.h"
#include "platform/stream.h"
#include "recovery/candidate_stage.h"
#include "recovery/deleted_claims.h"
#include "recovery/deleted_start_search.h"
#include "recovery/found_files.h"
#include "recovery/volume_scanner.h"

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
  uint32_t Folder = 0;  // its folder's path: TXDRDisk::FolderPaths[Folder]
};
using TXDRDirClusterList = std::vector<TXDRDirCluster>;

// The FAT16 and FAT32 scanner.
class TXDRDisk : public TXDRVolumeScanner {
public:
  TXDRDisk();
  ~TXDRDisk() override;

  bool Valid = false;
  // The boot sector names FAT16 or FAT32 but its geometry is nonsense (a damaged card).
  bool Damaged = false;
  // The tree's directory clusters, in cluster order after the walk.
  TXDRDirClusterList DirClusters;
  // The card paths of the tree's folders ("/" first, the root), deleted ones included.
  std::vector<std::string> FolderPaths;
  // Lost folders found by the last search.
  uint32_t LostFolders = 0;
  // Starts of Windows-deleted FAT32 entries rebuilt from their low word; its Unresolved lists the
  // files left out because their start could not be told apart.
  TXDRStartSearch StartSearch;

  TXFAT& FAT() const { return *FFAT; }
  XPlatform::TStream* Stream() const { return FStream; }

  void Clear() override;
  // A volume whose boot sector names FAT16 or FAT32 (Open then tells a damaged one).
  bool Detect(const XCore::TXDetectedFileSystem& first, XPlatform::TStream& stream) const override;
  bool Open(XCore::TXCustomDiskIO* io) override { return Load(io); }
  // Live files, deleted entries, lost folders.
  std::vector<TXDRScanPass> Passes() override;
  XCore::TXBlocks FreeSpace() const override;
  // StartSearch.Unresolved with the candidates' offsets.
  std::vector<TXDRUnresolvedStart> UnresolvedStarts() const override;
  int64_t ClusterBytes() const override { return FFAT->ClusterBytes(); }
  // Reads the boot sector and the cluster table of the card behind stream. fileSystemName: what
  // the source reports (a non-empty name without "FAT" is not read); diskSize: the readable size
  // when known. Answers Valid: a FAT16 or FAT32 volume whose boot sector passes the card layer's
  // geometry checks (XReadBootSectorInfo); one that names FAT16/32 and fails them is Damaged.
  bool Load(XPlatform::TStream& stream, const std::string& fileSystemName = {}, int64_t diskSize = 0);
  // The same over an opened card source; its DiskInfo gets BytesPerSector and ClusterSize from
  // the boot sector when it has none. False when the source is not open.
  bool Load(XCore::TXCustomDiskIO* diskIO);

  // Walks the tree from the root and reports intact files (their intervals and the last cluster
  // of each chain are added to usedBlocks).
  // The percentages are shares of the caller's progress section.
  void ScanLiveFiles(XCore::TXBlocks& usedBlocks, TXDRScanSite& site, int walkPercent = 20, int filesPercent = 80);
  // Reports the deleted files of the tree ScanLiveFiles walked.
  void ScanDeletedEntries(TXDRScanSite& site, int percent = 100);
  // Both, in that order.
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
  // folder: the card folder the entry is in (empty when not known).
  void RecoverIntact(TXDRDirEntryObject& entry, XCore::TXBlocks& usedBlocks, TXDRScanSite& site,
                     const std::string& folder = {});
  void RecoverDeleted(TXDRDirEntryObject& entry, TXDRScanSite& site, const std::string& folder = {});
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
  // The live (or deleted) file entries of the tree's directory clusters, each recovered.
  void RecoverTreeEntries(bool deleted, XCore::TXBlocks& usedBlocks, TXDRScanSite& site);
  // FFreeAfter[c]: free clusters numbered above c, so that a deleted file claiming more than the
  // card has left is turned down at once.
  void CountFreeClusters();
  // The run of a deleted file of size bytes from cluster c: the free clusters from there on.
  // False when c is not free or the card has too few free clusters left.
  bool DeletedRun(uint32_t c, int64_t size, XCore::TXBlocks& blocks);
  // Rebuilds the starts of a folder's deleted entries that kept only their low word (lost: a
  // lost folder's entries, all taken as deleted).
  void ResolveDeletedStarts(const std::vector<TXDRDirEntryObject>& entries, bool lost, TXDRScanSite& site,
                            const std::string& folder = {});

  // Places the pieces of a deleted file whose free clusters from its first on failed the check of
  // its data, in the free clusters no other deleted entry claims (deleted_pieces.h).
  bool PlaceDeletedPieces(TXDRFileItem& item, const TXDRScanFormat& rec, const std::function<bool()>& stopped);

  std::unique_ptr<TXFAT> FFAT;
  XPlatform::TStream* FStream = nullptr;
  bool FFAT32 = false;
  std::vector<uint32_t> FFreeAfter;
  std::vector<bool> FInChain;  // the clusters of the chain being followed
  size_t FTreeEntries = 0;     // entries the last walk met
  // Deleted folder entries of the tree: their first cluster, their path in FolderPaths.
  std::unordered_map<uint32_t, uint32_t> FDeletedFolders;
  // Deleted file entries of the tree, noted by the walk of live files, and the free clusters they
  // claim from the search for other deleted files' pieces.
  TXDRDeletedClaims FClaims;
};

}  // namespace XDR
