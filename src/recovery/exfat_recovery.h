// Finding files on an exFAT card, in the same three steps as on a FAT card: Load reads the boot
// region, the FAT and the allocation bitmap; ScanDirectoryTree walks the folders from the root
// (deleted folders too, while their clusters are free) and reports live, then deleted files;
// ScanLostFolders searches the free clusters for folders nothing points to any more (after a
// quick format) and reports their files as deleted ones.
//
// exFAT keeps a deleted file's whole entry set: its long name, first cluster and length. A file
// marked "no FAT chain" lies in one run, so when those clusters are free its bytes are exactly
// known. A fragmented one loses its chain on deletion; it is taken from its stale chain when that
// is still whole and free, else from the free clusters from its first cluster on, and it must then
// pass its recogniser's check; failing it, its pieces are searched for in the free clusters that
// follow (deleted_claims.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/block_intervals.h"
#include "io/exfat_entries.h"
#include "io/exfat_volume.h"
#include "io/free_clusters.h"
#include "recovery/deleted_claims.h"
#include "recovery/fat_recovery.h"
#include "recovery/volume_scanner.h"

namespace XCore {
class TXCustomDiskIO;
}

namespace XDR {

// One file or folder entry set read from a folder.
struct TXDRExFatEntry {
  XCore::TXExFatEntrySet Set;
  bool Used = false;  // turned into a found file, or rejected
};

// A folder read from the card: in the tree (live or deleted) or found lost in free clusters.
struct TXDRExFatFolder {
  uint32_t Cluster = 0;  // its first cluster
  bool Deleted = false;  // deleted, inside a deleted folder, or lost: every file in it counts as deleted
  std::string Path;      // its place in the tree ("/", "/DCIM"); empty for a lost folder
  std::vector<TXDRExFatEntry> Entries;
};
using TXDRExFatFolderList = std::vector<std::unique_ptr<TXDRExFatFolder>>;

// The exFAT scanner.
class TXDRExFatDisk : public TXDRVolumeScanner {
public:
  TXDRExFatDisk();

  bool Valid = false;
  TXDRExFatFolderList Folders;

  XCore::TXExFat& Volume() { return FVolume; }
  const XCore::TXExFat& Volume() const { return FVolume; }

  void Clear() override;
  // A volume with an exFAT boot region: the main one, or the backup when the main one is damaged.
  bool Detect(const XCore::TXDetectedFileSystem& first, XPlatform::TStream& stream) const override;
  bool Open(XCore::TXCustomDiskIO* io) override { return Load(io); }
  // Live files, deleted entries, lost folders.
  std::vector<TXDRScanPass> Passes() override;
  // Free in the bitmap, less the clusters found to hold folders.
  XCore::TXBlocks FreeSpace() const override;
  int64_t ClusterBytes() const override { return FVolume.ClusterBytes(); }
  // Reads the boot region, the FAT and the bitmap of the card behind stream; diskSize: the readable
  // size when known. Answers Valid: an exFAT volume (main or backup boot region).
  bool Load(XPlatform::TStream& stream, int64_t diskSize = 0);
  // The same over an opened card source; false when it is not open.
  bool Load(XCore::TXCustomDiskIO* diskIO);

  // Walks the folders from the root and reports live files (their intervals and each one's last
  // cluster are added to usedBlocks).
  // The percentages are shares of the caller's progress section.
  void ScanLiveFiles(XCore::TXBlocks& usedBlocks, TXDRScanSite& site, int walkPercent = 20, int filesPercent = 80);
  // Reports the deleted files of the folders ScanLiveFiles walked.
  void ScanDeletedEntries(TXDRScanSite& site, int percent = 100);
  // Both, in that order.
  void ScanDirectoryTree(XCore::TXBlocks& usedBlocks, TXDRScanSite& site);
  // Finds free clusters that hold entry sets, and reports every file entry not used yet as deleted.
  void ScanLostFolders(TXDRScanSite& site);
  void ScanDirectoryTree(XCore::TXBlocks& usedBlocks, XCore::IXWorker* worker) {
    TXDRWorkerSite site(worker);
    ScanDirectoryTree(usedBlocks, site);
  }
  void ScanLostFolders(XCore::IXWorker* worker) {
    TXDRWorkerSite site(worker);
    ScanLostFolders(site);
  }

  // folder: the card folder the entry is in (empty when not known).
  void RecoverIntact(TXDRExFatEntry& entry, XCore::TXBlocks& usedBlocks, TXDRScanSite& site,
                     const std::string& folder = {});
  void RecoverDeleted(TXDRExFatEntry& entry, TXDRScanSite& site, const std::string& folder = {});

  // The names as for a FAT file known by its long name (FileName and LongName the whole name,
  // Extension from its last "."), no ShortName, and the times.
  static void FillFromSet(TXDRFileItem& item, const XCore::TXExFatEntrySet& set);

private:
  // Whether a deleted file or folder of length bytes can still lie on the card, in O(log n): its
  // first cluster free, a "no FAT chain" one's whole run free, else enough clusters free from its
  // first one on.
  bool MayBeDeletedData(const XCore::TXExFatEntrySet& set, uint64_t length) const;
  // The content test on the first bytes of every layout DeletedBlocks may take for the file: true
  // only when each of them is blank or unreadable, so the file is dropped before its clusters are
  // followed.
  bool HeadLooksBlank(const XCore::TXExFatEntrySet& set, uint64_t length) const;
  // The clusters of a deleted file or folder of length bytes, when they are all free: the run of a
  // "no FAT chain" one (exact), else its stale chain or the free-cluster walk. False when its
  // clusters are not all free or run out.
  bool DeletedBlocks(const XCore::TXExFatEntrySet& set, uint64_t length, XCore::TXBlocks& blocks, bool& exact) const;
  // Reads a folder's bytes (at most the folder size limit), skipping clusters already read as
  // folders, and appends the folder with its entry sets.
  TXDRExFatFolder* ReadFolder(uint32_t first, const XCore::TXBlocks& blocks, bool deleted, TXDRScanSite& site);
  void WalkTree(TXDRScanSite& site);
  // The live (or deleted) files of the folders read, each recovered.
  void RecoverTreeEntries(bool deleted, XCore::TXBlocks& usedBlocks, TXDRScanSite& site);
  // Marks c as read as a folder; false when it was already (or is no cluster).
  bool MarkFolderCluster(uint32_t c);
  bool IsFolderCluster(uint32_t c) const { return c / 8 < FFolderClusters.size() && ((FFolderClusters[c / 8] >> (c % 8)) & 1); }
  // Free in the bitmap and not a folder found in free clusters: where a deleted file's bytes may lie.
  bool FreeForData(uint32_t c) const { return FFree.IsFree(c); }
  size_t EntryCount() const;
  // Places the pieces of a deleted file whose clusters failed the check of its data, in the free
  // clusters no other deleted entry claims.
  bool PlaceDeletedPieces(TXDRFileItem& item, const TXDRScanFormat& rec, const std::function<bool()>& stopped);

  XCore::TXExFat FVolume;
  XPlatform::TStream* FStream = nullptr;
  // Clusters read as folders: no folder is read twice, and chains that loop or cross end there.
  std::vector<uint8_t> FFolderClusters;
  // The clusters free in the bitmap, less those read as folders since.
  XCore::TXFreeClusters FFree;
  // Deleted file entries of the tree, noted by the walk of live files.
  TXDRDeletedClaims FClaims;
};

}  // namespace XDR
