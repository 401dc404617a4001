#include "recovery/fat_recovery.h"

#include <algorithm>

#include "core/error_records.h"
#include "io/card_sources.h"
#include "io/card_streams.h"
#include "io/file_system_detection.h"
#include "io/oem_code_pages.h"
#include "recovery/deleted_start_search.h"
#include "recovery/recognisers.h"

namespace XDR {

using XCore::TXBlocks;
using XPlatform::TStream;

namespace {

constexpr int64_t kSector = 512;
const std::string kUnknownFolder;

// Bytes up to blank removed at both ends; bytes from 0x80 up are read in the card's OEM code page
// and written as UTF-8.
std::string NamePart(const uint8_t* p, size_t n, int codePage) {
  size_t b = 0, e = n;
  while (b < e && p[b] <= 0x20) ++b;
  while (e > b && p[e - 1] <= 0x20) --e;
  std::string s;
  for (size_t i = b; i < e; ++i) s += XCore::XOemCharToUtf8(p[i], codePage);
  return s;
}

}  // namespace

TXDRDisk::TXDRDisk() : FFAT(std::make_unique<TXFAT>()) {
  Pieces = [this](TXDRFileItem& item, const TXDRScanFormat& rec, const std::function<bool()>& stopped) {
    return PlaceDeletedPieces(item, rec, stopped);
  };
}

TXDRDisk::~TXDRDisk() = default;

bool TXDRDisk::Detect(const XCore::TXDetectedFileSystem& first, TStream&) const {
  return first.Named == XCore::TXFileSystemId::FAT16 || first.Named == XCore::TXFileSystemId::FAT32;
}

std::vector<TXDRScanPass> TXDRDisk::Passes() { return XTreeAndLostFolderPasses(*this); }

TXBlocks TXDRDisk::FreeSpace() const {
  const TXFAT& fat = *FFAT;
  return XFreeClusterRuns(
      2, fat.Count(), fat.ClusterBytes(), [&fat](uint32_t c) { return fat.GetClusterState(c) == XCore::clAvailable; },
      [&fat](uint32_t c) { return fat.ClusterOffset(c); });
}

std::vector<TXDRUnresolvedStart> TXDRDisk::UnresolvedStarts() const {
  std::vector<TXDRUnresolvedStart> list = StartSearch.Unresolved;
  for (TXDRUnresolvedStart& u : list)
    for (uint32_t c : u.Candidates) u.Offsets.push_back(FFAT->ClusterOffset(c));
  return list;
}

void TXDRDisk::Clear() {
  DiscardPictures();
  FFAT->Clear();
  DirClusters.clear();
  FolderPaths.clear();
  FDeletedFolders.clear();
  FTreeEntries = 0;
  LostFolders = 0;
  Valid = false;
  Damaged = false;
  FStream = nullptr;
  FFAT32 = false;
  FFreeAfter.clear();
  FInChain.clear();
  StartSearch.Clear();
  FClaims.Clear();
}

// --- loading ------------------------------------------------------------------------------------

bool TXDRDisk::ReadAt(void* buffer, int32_t count, int64_t offset) {
  return offset >= 0 && XCore::ReadAt(*FStream, buffer, count, offset);
}

bool TXDRDisk::Load(TStream& stream, const std::string& fileSystemName, int64_t diskSize) {
  Clear();
  FStream = &stream;
  XCore::TXBootSector boot = XCore::TXBootSector::Default();
  if (fileSystemName.empty() || fileSystemName.find("FAT") != std::string::npos) {
    XCore::TXBootSector read;
    if (ReadAt(read.Bytes.data(), 512, 0)) {
      // The detection's layout checks (sector size 512-4096, a power-of-two cluster, FATs that
      // fit) keep nonsense geometry from sizing the cluster table.
      const XCore::TXDetectedFileSystem detected = XCore::XDetectFileSystem(read.Bytes.data());
      const bool sound = detected.Sound && detected.Geometry.FileSystemName.rfind("FAT", 0) == 0;
      Valid = detected.IsSoundFAT();
      Damaged = detected.IsDamagedFAT();
      if (sound) boot = read;
    }
  }
  FFAT->BootSector = boot;
  FFAT->DiskSize = diskSize;
  FFAT->LoadFromStream(stream);
  FFAT32 = FFAT->Kind == XCore::fsFAT32;
  return Valid;
}

bool TXDRDisk::Load(XCore::TXCustomDiskIO* diskIO) {
  if (!diskIO || !diskIO->GetStream()) {
    Clear();
    return false;
  }
  XCore::TXDiskInfoRecord& info = diskIO->DiskInfo;
  bool valid = Load(*diskIO->GetStream(), info.FileSystemName, info.DiskSize);
  const XCore::TXBootSector& bs = FFAT->BootSector;
  if (info.BytesPerSector == 0) info.BytesPerSector = bs.BytesPerSector();
  if (info.ClusterSize == 0) info.ClusterSize = uint32_t(bs.ClusterBytes());
  return valid;
}

void TXDRDisk::ReadDirEntries(int64_t offset, int64_t sectors, std::vector<TXDRDirEntryObject>& entries, bool strict,
                              XCore::TXLongNameSlots* longNames) {
  entries.clear();
  XCore::TXLongNameSlots local;
  XCore::TXLongNameSlots& pending = longNames ? *longNames : local;
  uint8_t sector[kSector];
  bool end = false;
  for (int64_t i = 0; i < sectors && !end; ++i) {
    if (!ReadAt(sector, kSector, offset + kSector * i)) break;
    for (int k = 0; k < 16 && !end; ++k) {
      TXDirEntry e(sector + 32 * k);
      if (e.IsEndMarker()) {
        end = true;
      } else if (!e.IsPlausible()) {
        // One damaged entry of a live folder hides nothing else; a lost folder must be clean.
        end = strict;
        pending.Reset();
      } else if (e.IsLongName()) {
        pending.Add(e);
      } else if (e.IsFile() || e.IsSubDirectory()) {
        TXDRDirEntryObject entry{e, FFAT32, false, {}, 0};
        entry.LongName = pending.Take(e, entry.FirstByte, CodePage);
        entries.push_back(std::move(entry));
      } else {
        pending.Reset();
      }
    }
  }
  if (end) pending.Reset();
}

size_t TXDRDisk::WalkTree(TXDRScanSite& site) {
  const int64_t clusterSectors = FFAT->ClusterBytes() / kSector;
  // One bit per cluster says it was read; the work list holds folders still to read. Neither
  // grows with what the clusters hold, and each cluster is read at most once.
  std::vector<bool> seen(FFAT->Count());
  std::vector<std::pair<uint32_t, uint32_t>> pending;  // a folder's first cluster, its path
  std::vector<TXDRDirEntryObject> entries;
  size_t count = 0;
  XCore::TXLongNameSlots carry;  // slots at the end of the chain's previous cluster
  FolderPaths.assign(1, "/");
  uint32_t folder = 0;  // the path of the chain being read
  auto visit = [&](uint32_t c, int64_t offset, int64_t sectors) {
    DirClusters.push_back({c, offset, sectors, carry, folder});
    ReadDirEntries(offset, sectors, entries, false, &carry);
    count += entries.size();
    for (const TXDRDirEntryObject& e : entries) {
      const uint32_t first = e.Entry.FirstCluster(FFAT32);
      if (!e.Entry.IsSubDirectory() || first == 0 || first >= seen.size()) continue;
      const bool deleted = e.Entry.IsDeleted();
      if (deleted ? FDeletedFolders.count(first) != 0 || TXDRStartSearch::HighWordLost(e.Entry, FFAT32, FFAT->Count())
                  : seen[first])
        continue;
      TXDRFileItem named;
      FillFromEntry(named, e, CodePage);
      // A folder's 8.3 name has no dot when its extension is blank.
      std::string name = named.FileName;
      if (named.LongName.empty() && named.Extension == ".") name.pop_back();
      FolderPaths.push_back(XCardSubfolder(FolderPaths[folder], name));
      // A deleted folder is not walked; the search for lost folders may find it.
      if (deleted) {
        FDeletedFolders.emplace(first, uint32_t(FolderPaths.size() - 1));
        continue;
      }
      seen[first] = true;
      pending.emplace_back(first, uint32_t(FolderPaths.size() - 1));
    }
  };
  if (FFAT32) {
    // The boot sector names the root's first cluster; one out of range is taken as the usual 2.
    uint32_t root = FFAT->BootSector.RootCluster32();
    if (root < 2 || root >= seen.size()) root = 2;
    if (seen.size() > root) {
      seen[root] = true;
      pending.emplace_back(root, 0);
    }
  } else {
    const XCore::TXBootSector& bs = FFAT->BootSector;
    visit(1, bs.RootDirOffset(), bs.MaxRootEntries() / 16);
  }
  while (!pending.empty() && !site.IsTerminated()) {
    // A folder's chain: each cluster in turn, until the chain ends or runs into a cluster read.
    uint32_t c = pending.back().first;
    folder = pending.back().second;
    pending.pop_back();
    carry.Reset();
    while (!site.IsTerminated()) {
      visit(c, FFAT->ClusterOffset(c), clusterSectors);
      const uint32_t next = FFAT->GetNextCluster(c);
      if (next == 0 || next >= seen.size() || seen[next]) break;
      seen[next] = true;
      c = next;
    }
  }
  std::sort(DirClusters.begin(), DirClusters.end(), [](const auto& a, const auto& b) { return a.Cluster < b.Cluster; });
  return count;
}

void TXDRDisk::ScanDirectoryTree(TXBlocks& usedBlocks, TXDRScanSite& site) {
  ScanLiveFiles(usedBlocks, site, 10, 45);
  ScanDeletedEntries(site, 45);
}

void TXDRDisk::ScanLiveFiles(TXBlocks& usedBlocks, TXDRScanSite& site, int walkPercent, int filesPercent) {
  if (!FStream) return;
  site.BeginSection(walkPercent);
  FTreeEntries = WalkTree(site);
  site.EndSection();
  site.BeginSection(filesPercent);
  RecoverTreeEntries(false, usedBlocks, site);
  site.EndSection();
}

void TXDRDisk::ScanDeletedEntries(TXDRScanSite& site, int percent) {
  if (!FStream) return;
  site.BeginSection(percent);
  CountFreeClusters();
  TXBlocks unused;
  RecoverTreeEntries(true, unused, site);
  site.EndSection();
}

void TXDRDisk::RecoverTreeEntries(bool deleted, TXBlocks& usedBlocks, TXDRScanSite& site) {
  site.SetSteps(uint32_t(std::min<size_t>(FTreeEntries + 1, UINT32_MAX)));
  std::vector<TXDRDirEntryObject> entries;
  for (const TXDRDirCluster& dir : DirClusters) {
    XCore::TXLongNameSlots carried = dir.LongNames;
    ReadDirEntries(dir.Offset, dir.Sectors, entries, false, &carried);
    const std::string& path = FolderPaths[dir.Folder];
    if (deleted) ResolveDeletedStarts(entries, false, site, path);
    for (TXDRDirEntryObject& e : entries) {
      if (site.IsTerminated()) break;
      if (!deleted && e.Entry.IsFile() && e.Entry.IsDeleted()) {
        StartSearch.NoteEntry(e.Entry, FFAT32);
        if (!TXDRStartSearch::HighWordLost(e.Entry, FFAT32, FFAT->Count()))
          FClaims.Note(e.Entry.FirstCluster(FFAT32), e.Entry.FileSize());
      }
      if (e.Entry.IsFile() && e.Entry.IsDeleted() == deleted) {
        if (deleted) RecoverDeleted(e, site, path);
        else RecoverIntact(e, usedBlocks, site, path);
      }
      site.Step();
    }
    if (site.IsTerminated()) break;
  }
  FinishPictures(site);
}

void TXDRDisk::FillFromEntry(TXDRFileItem& item, const TXDirEntry& entry, int codePage) {
  TXDirEntry named = entry;
  if (named.Bytes[0] == 0x05) named.Bytes[0] = 0xE5;  // a name that really begins with byte E5
  item.Extension = "." + NamePart(&named.Bytes[8], 3, codePage);
  const std::string base = NamePart(&named.Bytes[0], 8, codePage);
  // A blank name would make a hidden ".JPG": left empty, the scan numbers it.
  item.FileName = base.empty() ? std::string() : base + item.Extension;
  item.ShortName = item.FileName;
  item.LongName.clear();
  item.Created = entry.Created();
  item.Modified = entry.Modified();
  item.Accessed = entry.Accessed();
  item.Dimensions = {};
}

void TXDRDisk::FillFromEntry(TXDRFileItem& item, const TXDRDirEntryObject& entry, int codePage) {
  TXDirEntry named = entry.Entry;
  if (named.IsDeleted()) named.Bytes[0] = entry.LongName.empty() ? uint8_t('!') : entry.FirstByte;
  FillFromEntry(item, named, codePage);
  if (!entry.LongName.empty()) item.TakeLongName(entry.LongName);
}

void TXDRDisk::RecoverIntact(TXDRDirEntryObject& entry, TXBlocks& usedBlocks, TXDRScanSite& site,
                             const std::string& folder) {
  entry.Used = true;
  const int64_t cb = FFAT->ClusterBytes();
  if (cb <= 0) return;
  auto owned = std::make_unique<TXDRFileItem>();
  TXDRFileItem& item = *owned;
  int64_t remaining = entry.Entry.FileSize();
  const uint32_t first = entry.Entry.FirstCluster(entry.FAT32);
  uint32_t c = first, last = 0;
  // A chain that comes back to one of its clusters loops: the file ends before it.
  if (FInChain.size() != FFAT->Count()) FInChain.assign(FFAT->Count(), false);
  while (c != 0 && c < FInChain.size() && !FInChain[c] && remaining > 0) {
    if (site.IsTerminated()) break;
    FInChain[c] = true;
    item.Blocks.Add(FFAT->ClusterOffset(c), std::min(cb, remaining));
    remaining -= cb;
    last = c;
    c = FFAT->GetNextCluster(c);
  }
  for (uint32_t k = first; k != 0 && k < FInChain.size() && FInChain[k]; k = FFAT->GetNextCluster(k)) FInChain[k] = false;
  if (site.IsTerminated() || item.Blocks.Empty()) return;
  // The chain ends early or loops, or the card (an image cut short) ends inside the file: what is
  // there is kept, and the file is marked incomplete.
  item.Incomplete = remaining > 0;
  if (!XKeepReadable(item, FStream->GetSize())) return;
  for (const XCore::TXBlock& b : item.Blocks) usedBlocks.Add(b);
  usedBlocks.Recount();
  usedBlocks.Add(FFAT->ClusterOffset(last), cb);
  FillFromEntry(item, entry, CodePage);
  item.Folder = folder;
  item.SetLiveEntry();
  if (Wanted && !Wanted(item)) return;
  Conclude(std::move(owned), false, *FStream, site);
}

void TXDRDisk::CountFreeClusters() {
  const uint32_t n = FFAT->Count();
  FFreeAfter.assign(n, 0);
  uint32_t free = 0;
  for (uint32_t c = n; c-- > 0;) {
    FFreeAfter[c] = free;
    if (FFAT->GetClusterState(c) == XCore::clAvailable) ++free;
  }
}

bool TXDRDisk::DeletedRun(uint32_t c, int64_t remaining, TXBlocks& blocks) {
  const int64_t cb = FFAT->ClusterBytes();
  // The first cluster must be free: in use, bad or a lost folder means it was overwritten.
  if (cb <= 0 || c == 0 || FFAT->GetClusterState(c) != XCore::clAvailable) return false;
  // More clusters than the card has free from here on: no walk needed to turn it down.
  if (FFreeAfter.size() != FFAT->Count()) CountFreeClusters();
  if (c >= FFreeAfter.size()) return false;  // beyond the table: nothing of the card there
  if ((remaining + cb - 1) / cb > int64_t(FFreeAfter[c]) + 1) return false;
  while (c != 0 && remaining > 0) {
    blocks.Add(FFAT->ClusterOffset(c), std::min(cb, remaining));
    remaining -= cb;
    if (remaining > 0) {
      c = FFAT->GetNextAvailableCluster(c);
      if (c == 0) return false;  // no free cluster left for the rest
    }
  }
  return true;
}

void TXDRDisk::ResolveDeletedStarts(const std::vector<TXDRDirEntryObject>& entries, bool lost, TXDRScanSite& site,
                                    const std::string& folder) {
  StartSearch.ResolveFolder(entries, FFAT->Count(), lost, folder, CodePage, [&](const TXDRDirEntryObject& entry, uint32_t start) {
    TXDRFileItem probe;
    FillFromEntry(probe, entry, CodePage);
    if (site.IsTerminated() || !DeletedRun(start, entry.Entry.FileSize(), probe.Blocks)) return svRejected;
    return XJudgeDeletedRun(probe, *FStream, site, FFAT->ClusterBytes());
  });
}

void TXDRDisk::RecoverDeleted(TXDRDirEntryObject& entry, TXDRScanSite& site, const std::string& folder) {
  entry.Used = true;
  const int64_t size = entry.Entry.FileSize();
  uint32_t c = entry.Entry.FirstCluster(entry.FAT32);
  bool rebuilt = false;
  if (TXDRStartSearch::HighWordLost(entry.Entry, entry.FAT32, FFAT->Count())) {
    const TXDRStartSearch::TOutcome* found = StartSearch.Outcome(entry.Entry);
    if (!found || found->Start == 0) return;
    c = found->Start;
    rebuilt = found->Rebuilt;
  }
  auto owned = std::make_unique<TXDRFileItem>();
  TXDRFileItem& item = *owned;
  if (site.IsTerminated() || !DeletedRun(c, size, item.Blocks)) return;
  FillFromEntry(item, entry, CodePage);
  item.Folder = folder;
  item.SetDeletedEntry();
  item.StartRebuilt = rebuilt;
  // Dropped before its content is read and its picture drawn.
  if (Wanted && !Wanted(item)) return;
  bool unreadable = false;
  if (XContentLooksBlank(*FStream, item.Blocks, unreadable) || unreadable) return;
  Conclude(std::move(owned), true, *FStream, site);
}

bool TXDRDisk::PlaceDeletedPieces(TXDRFileItem& item, const TXDRScanFormat& rec, const std::function<bool()>& stopped) {
  if (!FStream) return false;
  TXDRClusterSpace space;
  space.Count = FFAT->Count();
  space.ClusterBytes = FFAT->ClusterBytes();
  space.Free = [this](uint32_t c) { return FFAT->GetClusterState(c) == XCore::clAvailable; };
  space.Offset = [this](uint32_t c) { return FFAT->ClusterOffset(c); };
  return FClaims.Place(space, *FStream, item, rec, stopped);
}

void TXDRDisk::ScanLostFolders(TXDRScanSite& site) {
  if (!FStream) return;
  site.BeginSection(50);
  const int64_t size = FStream->GetSize();
  const uint32_t count = FFAT->Count();
  const int64_t searchSectors = FFAT->BootSector.SectorsPerCluster();
  const int64_t dirSectors = FFAT->ClusterBytes() / kSector;
  std::vector<uint8_t> buf(size_t(std::max<int64_t>(searchSectors, 1) * kSector));
  std::vector<TXDRDirEntryObject> entries;
  size_t entryCount = 0;
  LostFolders = 0;
  // First only mark the folders, so that no deleted file is later taken to run through one; their
  // entries are read again one folder at a time below.
  for (uint32_t n = 0; n < count; ++n) {
    if (site.IsTerminated()) break;
    site.SetPermille(uint16_t(uint64_t(n) * 1000 / count));
    if (FFAT->GetClusterState(n) != XCore::clAvailable) continue;
    const int64_t offset = FFAT->ClusterOffset(n);
    if (offset >= size) break;  // the rest of the table lies beyond the readable area
    try {
      bool folder = true;
      for (int64_t s = 0; s < searchSectors && folder; ++s) {
        uint8_t* sector = buf.data() + s * kSector;
        if (!ReadAt(sector, kSector, offset + s * kSector)) {
          folder = s > 0;  // a cluster cut off by the end of the card is judged on what is there
          break;
        }
        if (s == 0 && std::all_of(sector, sector + 32, [](uint8_t x) { return x == 0; })) folder = false;
        for (int k = 0; k < 16 && folder; ++k) folder = TXDirEntry(sector + 32 * k).IsPlausible();
      }
      if (folder) {
        FFAT->SetClusterState(n, XCore::clAvailableFolder);
        ++LostFolders;
        ReadDirEntries(offset, dirSectors, entries);
        entryCount += entries.size();
      }
    } catch (const XCore::EXError&) {
      XCore::XCheckError();  // an escalated code (a removed card) ends the search
    }
  }
  site.EndSection();

  // The tree's files were all handled by ScanDirectoryTree; what is left are the lost folders'.
  site.BeginSection(50);
  site.SetSteps(uint32_t(std::min<size_t>(entryCount + 1, UINT32_MAX)));
  CountFreeClusters();
  for (uint32_t n = 0; n < count && LostFolders > 0; ++n) {
    if (FFAT->GetClusterState(n) != XCore::clAvailableFolder) continue;
    ReadDirEntries(FFAT->ClusterOffset(n), dirSectors, entries);
    // The folder's place is known when a deleted entry of the tree names this cluster.
    const auto named = FDeletedFolders.find(n);
    const std::string& path = named == FDeletedFolders.end() ? kUnknownFolder : FolderPaths[named->second];
    ResolveDeletedStarts(entries, true, site, path);
    for (TXDRDirEntryObject& e : entries) {
      if (site.IsTerminated()) {
        FinishPictures(site);
        site.EndSection();
        return;
      }
      if (e.Entry.IsFile()) RecoverDeleted(e, site, path);
      site.Step();
    }
  }
  FinishPictures(site);
  site.EndSection();
}

}  // namespace XDR
