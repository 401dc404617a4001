#include "recovery/exfat_recovery.h"

#include <algorithm>

#include "core/error_records.h"
#include "io/card_sources.h"
#include "io/card_streams.h"

namespace XDR {

using XCore::TXBlocks;
using XCore::TXExFatEntrySet;
using XPlatform::TStream;

namespace {

// Folders are read whole; no camera writes one this big, and a hostile card must not make us
// hold more (a folder may be 256 MiB by the format).
constexpr uint64_t kMaxFolderBytes = 32u << 20;

}  // namespace

TXDRExFatDisk::TXDRExFatDisk() {
  Pieces = [this](TXDRFileItem& item, const TXDRScanFormat& rec, const std::function<bool()>& stopped) {
    return PlaceDeletedPieces(item, rec, stopped);
  };
}

void TXDRExFatDisk::Clear() {
  DiscardPictures();
  FClaims.Clear();
  FVolume.Clear();
  Folders.clear();
  FFolderClusters.clear();
  FFree.Clear();
  Valid = false;
  FStream = nullptr;
}

bool TXDRExFatDisk::Detect(const XCore::TXDetectedFileSystem&, TStream& stream) const {
  XCore::TXExFatBootSector boot;
  bool backup = false;
  return XCore::TXExFat::FindBootRegion(stream, boot, backup);
}

std::vector<TXDRScanPass> TXDRExFatDisk::Passes() { return XTreeAndLostFolderPasses(*this); }

TXBlocks TXDRExFatDisk::FreeSpace() const {
  return XFreeClusterRuns(
      2, FVolume.Count(), FVolume.ClusterBytes(), [this](uint32_t c) { return FreeForData(c); },
      [this](uint32_t c) { return FVolume.ClusterOffset(c); });
}

bool TXDRExFatDisk::Load(TStream& stream, int64_t diskSize) {
  Clear();
  FStream = &stream;
  // Without its bitmap a card still shows its live files; nothing counts as free then.
  Valid = FVolume.Load(stream, diskSize) != XCore::TXExFatLoad::NotExFat;
  if (Valid) {
    FFolderClusters.assign((FVolume.Count() + 7) / 8, 0);
    FFree.Build(FVolume.Bitmap, 2, FVolume.Count());
  }
  return Valid;
}

bool TXDRExFatDisk::Load(XCore::TXCustomDiskIO* diskIO) {
  if (!diskIO || !diskIO->GetStream()) {
    Clear();
    return false;
  }
  XCore::TXDiskInfoRecord& info = diskIO->DiskInfo;
  const bool valid = Load(*diskIO->GetStream(), info.DiskSize);
  if (valid) {
    if (info.BytesPerSector == 0) info.BytesPerSector = uint32_t(FVolume.BootSector.SectorBytes());
    if (info.ClusterSize == 0) info.ClusterSize = uint32_t(FVolume.ClusterBytes());
  }
  return valid;
}


bool TXDRExFatDisk::MarkFolderCluster(uint32_t c) {
  if (!FVolume.IsCluster(c)) return false;
  uint8_t& byte = FFolderClusters[c / 8];
  const uint8_t bit = uint8_t(1u << (c % 8));
  if (byte & bit) return false;
  byte |= bit;
  FFree.Take(c);
  return true;
}

// --- clusters of deleted entries ------------------------------------------------------------------

bool TXDRExFatDisk::MayBeDeletedData(const TXExFatEntrySet& set, uint64_t length) const {
  const uint64_t cb = uint64_t(FVolume.ClusterBytes());
  if (length == 0 || cb == 0) return false;
  const uint64_t need = length / cb + (length % cb != 0);
  const uint32_t first = set.FirstCluster;
  // More bytes than the volume holds, or a first cluster in use: overwritten or nonsense.
  if (need >= FVolume.Count() || !FreeForData(first)) return false;
  if (set.NoFatChain()) return FFree.FreeIn(first, uint64_t(first) + need) == need;
  return FFree.FreeIn(first, FVolume.Count()) >= need;
}

bool TXDRExFatDisk::HeadLooksBlank(const TXExFatEntrySet& set, uint64_t length) const {
  const uint64_t cb = uint64_t(FVolume.ClusterBytes());
  const uint64_t bytes = std::min<uint64_t>(length, kContentTestBytes);
  // The layout whose clusters follow each other by next; one that cannot be the file's (a cluster
  // in use or none left) counts as blank, as DeletedBlocks will not take it.
  auto blank = [&](auto next) {
    TXBlocks head;
    uint32_t c = set.FirstCluster;
    for (uint64_t left = bytes; left > 0; c = next(c)) {
      if (!FreeForData(c)) return true;
      const uint64_t n = std::min(cb, left);
      head.Add(FVolume.ClusterOffset(c), int64_t(n));
      left -= n;
    }
    bool unreadable = false;
    return XContentLooksBlank(*FStream, head, unreadable) || unreadable;
  };
  if (set.NoFatChain()) return blank([](uint32_t c) { return c + 1; });
  return blank([&](uint32_t c) { return FFree.NextFree(c); }) &&
         (bytes <= cb || blank([&](uint32_t c) { return FVolume.NextCluster(c); }));
}

bool TXDRExFatDisk::DeletedBlocks(const TXExFatEntrySet& set, uint64_t length, TXBlocks& blocks, bool& exact) const {
  blocks.Clear();
  exact = false;
  if (!MayBeDeletedData(set, length)) return false;
  const uint64_t cb = uint64_t(FVolume.ClusterBytes());
  const uint64_t need = length / cb + (length % cb != 0);
  const uint32_t first = set.FirstCluster;
  if (set.NoFatChain()) {
    exact = true;
    blocks.Add(FVolume.ClusterOffset(first), int64_t(length));  // one run, every cluster of it free
    return true;
  }
  std::vector<uint32_t> clusters;
  // Some systems leave the chain of a deleted file in the FAT: when it is whole and free, it is the
  // file's. It is followed only while it stays free, and a chain that comes back to a cluster is
  // no file's.
  for (uint32_t c = first; clusters.size() < need && FreeForData(c); c = FVolume.NextCluster(c)) clusters.push_back(c);
  if (clusters.size() == need) {
    std::vector<uint32_t> sorted = clusters;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) clusters.clear();
  }
  if (clusters.size() != need) {
    // Otherwise the free clusters from the first one on (enough of them, as checked above).
    clusters.clear();
    for (uint32_t c = first; c != 0 && clusters.size() < need; c = FFree.NextFree(c)) clusters.push_back(c);
    if (clusters.size() < need) return false;
  }
  uint64_t left = length;
  for (uint32_t c : clusters) {
    const uint64_t n = std::min(cb, left);
    blocks.Add(FVolume.ClusterOffset(c), int64_t(n));
    left -= n;
  }
  return true;
}

// --- folders ------------------------------------------------------------------------------------

TXDRExFatFolder* TXDRExFatDisk::ReadFolder(uint32_t first, const TXBlocks& blocks, bool deleted, TXDRScanSite& site) {
  // A folder already read (an entry pointing back up the tree) is not read again.
  if (site.IsTerminated() || !FVolume.IsCluster(first) || IsFolderCluster(first)) return nullptr;
  const int64_t cb = FVolume.ClusterBytes();
  std::vector<uint8_t> bytes;
  // Cluster by cluster, so that a cluster already read as a folder ends this one: chains that
  // loop or run into another folder are read once.
  for (const XCore::TXBlock& b : blocks) {
    bool stop = false;
    for (int64_t at = b.Offset; at < b.Offset + b.Size && !stop; at += cb) {
      const uint32_t c = uint32_t((at - FVolume.BootSector.HeapOffset()) / cb + 2);
      const int64_t n = std::min(cb, b.Offset + b.Size - at);
      if (!MarkFolderCluster(c) || bytes.size() + uint64_t(n) > kMaxFolderBytes) {
        stop = true;
        break;
      }
      const size_t old = bytes.size();
      bytes.resize(old + size_t(n), 0);
      if (!XCore::ReadAt(*FStream, bytes.data() + old, int32_t(n), at)) {
        bytes.resize(old);  // beyond the end of the card
        stop = true;
      }
    }
    if (stop) break;
  }
  XCore::TXExFatDirectory dir;
  XCore::XParseExFatDirectory(bytes.data(), bytes.size(), dir);
  auto folder = std::make_unique<TXDRExFatFolder>();
  folder->Cluster = first;
  folder->Deleted = deleted;
  folder->Entries.reserve(dir.Sets.size());
  for (TXExFatEntrySet& s : dir.Sets) folder->Entries.push_back({std::move(s), false});
  Folders.push_back(std::move(folder));
  return Folders.back().get();
}

void TXDRExFatDisk::WalkTree(TXDRScanSite& site) {
  const uint32_t root = FVolume.BootSector.RootCluster();
  std::vector<uint32_t> clusters;
  auto blocksOf = [&](const std::vector<uint32_t>& list, uint64_t length) {
    TXBlocks blocks;
    const uint64_t cb = uint64_t(FVolume.ClusterBytes());
    for (uint32_t c : list) {
      const uint64_t n = std::min(cb, length);
      blocks.Add(FVolume.ClusterOffset(c), int64_t(n));
      length -= n;
    }
    return blocks;
  };
  // Depth first, in entry order, without recursion: a hostile card may nest folders deeply.
  struct Frame {
    size_t Index;  // the folder's position in Folders
    size_t Next;   // the next entry to look at
  };
  std::vector<Frame> stack;
  FVolume.Clusters(root, kMaxFolderBytes, false, clusters);
  if (ReadFolder(root, blocksOf(clusters, kMaxFolderBytes), false, site)) {
    Folders.back()->Path = "/";
    stack.push_back({Folders.size() - 1, 0});
  }
  while (!stack.empty() && !site.IsTerminated()) {
    Frame& f = stack.back();
    TXDRExFatFolder& folder = *Folders[f.Index];
    if (f.Next >= folder.Entries.size()) {
      stack.pop_back();
      continue;
    }
    const TXExFatEntrySet& set = folder.Entries[f.Next++].Set;
    if (!set.IsDirectory()) continue;
    const bool deleted = folder.Deleted || set.Deleted;
    const uint64_t length = std::min<uint64_t>(set.DataLength, kMaxFolderBytes);
    TXBlocks blocks;
    if (!deleted) {
      FVolume.Clusters(set.FirstCluster, length, set.NoFatChain(), clusters);
      blocks = blocksOf(clusters, length);
    } else {
      // A deleted folder is read only while its clusters are free: otherwise they hold something newer.
      bool exact = false;
      if (!DeletedBlocks(set, length, blocks, exact)) continue;
    }
    std::string path = XCardSubfolder(folder.Path, set.NameUtf8());
    if (ReadFolder(set.FirstCluster, blocks, deleted, site)) {
      Folders.back()->Path = std::move(path);
      stack.push_back({Folders.size() - 1, 0});
    }
  }
}

size_t TXDRExFatDisk::EntryCount() const {
  size_t n = 0;
  for (const auto& f : Folders) n += f->Entries.size();
  return n;
}

void TXDRExFatDisk::ScanDirectoryTree(TXBlocks& usedBlocks, TXDRScanSite& site) {
  ScanLiveFiles(usedBlocks, site, 10, 45);
  ScanDeletedEntries(site, 45);
}

void TXDRExFatDisk::ScanLiveFiles(TXBlocks& usedBlocks, TXDRScanSite& site, int walkPercent, int filesPercent) {
  if (!FStream || !Valid) return;
  site.BeginSection(walkPercent);
  WalkTree(site);
  site.EndSection();
  site.BeginSection(filesPercent);
  RecoverTreeEntries(false, usedBlocks, site);
  site.EndSection();
}

void TXDRExFatDisk::ScanDeletedEntries(TXDRScanSite& site, int percent) {
  if (!FStream || !Valid) return;
  site.BeginSection(percent);
  TXBlocks unused;
  RecoverTreeEntries(true, unused, site);
  site.EndSection();
}

void TXDRExFatDisk::RecoverTreeEntries(bool deleted, TXBlocks& usedBlocks, TXDRScanSite& site) {
  site.SetSteps(uint32_t(std::min<size_t>(EntryCount() + 1, UINT32_MAX)));
  for (auto& folder : Folders) {
    for (TXDRExFatEntry& e : folder->Entries) {
      if (site.IsTerminated()) break;
      if (!deleted && !e.Set.IsDirectory() && (folder->Deleted || e.Set.Deleted))
        FClaims.Note(e.Set.FirstCluster, int64_t(std::min<uint64_t>(e.Set.ContentLength(), INT64_MAX)));
      if (!e.Set.IsDirectory() && (folder->Deleted || e.Set.Deleted) == deleted) {
        if (deleted) RecoverDeleted(e, site, folder->Path);
        else RecoverIntact(e, usedBlocks, site, folder->Path);
      }
      site.Step();
    }
    if (site.IsTerminated()) break;
  }
  FinishPictures(site);
}

// --- files --------------------------------------------------------------------------------------

void TXDRExFatDisk::FillFromSet(TXDRFileItem& item, const TXExFatEntrySet& set) {
  // The whole name is the long one; there is no 8.3 name beside it.
  item.ShortName.clear();
  item.TakeLongName(set.NameUtf8());
  item.Created = set.Created.LocalDateTime();
  item.Modified = set.Modified.LocalDateTime();
  item.Accessed = set.Accessed.LocalDateTime();
  item.Dimensions = {};
}

void TXDRExFatDisk::RecoverIntact(TXDRExFatEntry& entry, TXBlocks& usedBlocks, TXDRScanSite& site,
                                  const std::string& folder) {
  entry.Used = true;
  const TXExFatEntrySet& set = entry.Set;
  const uint64_t length = set.ContentLength();
  const int64_t cb = FVolume.ClusterBytes();
  // A length beyond every cluster of the volume is no file's.
  if (length == 0 || cb <= 0 || length / uint64_t(cb) >= FVolume.Count()) return;
  std::vector<uint32_t> clusters;
  const uint64_t covered = FVolume.Clusters(set.FirstCluster, length, set.NoFatChain(), clusters);
  if (clusters.empty() || site.IsTerminated()) return;
  auto owned = std::make_unique<TXDRFileItem>();
  TXDRFileItem& item = *owned;
  uint64_t left = covered;
  for (uint32_t c : clusters) {
    const int64_t n = int64_t(std::min(uint64_t(cb), left));
    item.Blocks.Add(FVolume.ClusterOffset(c), n);
    left -= uint64_t(n);
  }
  // The chain ends early or loops, or the card (an image cut short) ends inside the file: what is
  // there is kept, and the file is marked incomplete.
  item.Incomplete = covered < length;
  if (!XKeepReadable(item, FStream->GetSize())) return;
  for (const XCore::TXBlock& b : item.Blocks) usedBlocks.Add(b);
  usedBlocks.Recount();
  usedBlocks.Add(FVolume.ClusterOffset(clusters.back()), cb);
  FillFromSet(item, set);
  item.Folder = folder;
  item.SetLiveEntry();
  if (Wanted && !Wanted(item)) return;
  Conclude(std::move(owned), false, *FStream, site);
}

void TXDRExFatDisk::RecoverDeleted(TXDRExFatEntry& entry, TXDRScanSite& site, const std::string& folder) {
  entry.Used = true;
  if (site.IsTerminated()) return;
  const uint64_t length = entry.Set.ContentLength();
  // Clusters in use, too few free ones, or a blank start: dropped before its clusters are followed.
  if (!MayBeDeletedData(entry.Set, length) || HeadLooksBlank(entry.Set, length)) return;
  auto owned = std::make_unique<TXDRFileItem>();
  TXDRFileItem& item = *owned;
  bool exact = false;
  if (!DeletedBlocks(entry.Set, length, item.Blocks, exact)) return;
  FillFromSet(item, entry.Set);
  item.Folder = folder;
  item.SetDeletedEntry();
  // Dropped before its picture is drawn.
  if (Wanted && !Wanted(item)) return;
  // The start of the layout taken (the stale chain may be blank where the walk was not).
  bool unreadable = false;
  if (XContentLooksBlank(*FStream, item.Blocks, unreadable) || unreadable) return;
  // A run of free clusters named by the entry is the file itself; a guessed chain must prove itself.
  Conclude(std::move(owned), !exact, *FStream, site);
}

bool TXDRExFatDisk::PlaceDeletedPieces(TXDRFileItem& item, const TXDRScanFormat& rec,
                                       const std::function<bool()>& stopped) {
  if (!FStream || !Valid) return false;
  TXDRClusterSpace space;
  space.Count = FVolume.Count();
  space.ClusterBytes = FVolume.ClusterBytes();
  space.Free = [this](uint32_t c) { return FreeForData(c); };
  space.Offset = [this](uint32_t c) { return FVolume.ClusterOffset(c); };
  return FClaims.Place(space, *FStream, item, rec, stopped);
}

// --- lost folders ---------------------------------------------------------------------------------

void TXDRExFatDisk::ScanLostFolders(TXDRScanSite& site) {
  if (!FStream || !Valid) return;
  site.BeginSection(50);
  const int64_t size = FStream->GetSize();
  const int64_t cb = FVolume.ClusterBytes();
  const uint32_t count = FVolume.Count();
  const size_t clusterSlots = size_t(cb) / XCore::kExFatEntryBytes;
  // A cluster and the one after it: a set that starts near the end of a cluster runs on into the next.
  std::vector<uint8_t> buf(size_t(cb) * 2);
  for (uint32_t n = 2; n < count; ++n) {
    if (site.IsTerminated()) break;
    site.SetPermille(uint16_t(uint64_t(n) * 1000 / count));
    if (!FreeForData(n)) continue;
    const int64_t offset = FVolume.ClusterOffset(n);
    if (offset >= size) break;  // the rest lies beyond the readable area
    try {
      uint8_t first = 0;
      if (!XCore::ReadAt(*FStream, &first, 1, offset)) break;
      // Cheap test first: most free clusters hold file data, whose first byte is no entry type.
      if (first == 0 || !XCore::XIsExFatDirectoryType(first)) continue;
      std::fill(buf.begin(), buf.end(), 0);
      const int64_t want = std::min<int64_t>(2 * cb, size - offset);
      if (!XCore::ReadAt(*FStream, buf.data(), int32_t(want), offset)) continue;
      XCore::TXExFatDirectory dir;
      XCore::XParseExFatDirectory(buf.data(), size_t(want), dir, clusterSlots);
      // Every entry before the end is one a folder holds, and at least one whole set proves it.
      if (dir.Sets.empty() || dir.UnknownTypes != 0) continue;
      MarkFolderCluster(n);
      auto folder = std::make_unique<TXDRExFatFolder>();
      folder->Cluster = n;
      folder->Deleted = true;
      for (TXExFatEntrySet& s : dir.Sets) folder->Entries.push_back({std::move(s), false});
      Folders.push_back(std::move(folder));
    } catch (const XCore::EXError&) {
      XCore::XCheckError();  // an escalated code (a removed card) ends the search
    }
  }
  site.EndSection();

  site.BeginSection(50);
  site.SetSteps(uint32_t(std::min<size_t>(EntryCount() + 1, UINT32_MAX)));
  for (auto& folder : Folders) {
    for (TXDRExFatEntry& e : folder->Entries) {
      if (site.IsTerminated()) {
        FinishPictures(site);
        site.EndSection();
        return;
      }
      if (!e.Used && !e.Set.IsDirectory()) RecoverDeleted(e, site, folder->Path);
      site.Step();
    }
  }
  FinishPictures(site);
  site.EndSection();
}

}  // namespace XDR
