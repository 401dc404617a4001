#include "recovery/fat_recovery.h"

#include <algorithm>

#include "core/application.h"
#include "core/notifications.h"
#include "core/error_records.h"
#include "io/card_sources.h"
#include "io/byte_search.h"
#include "io/card_streams.h"
#include "recovery/date_taken.h"
#include "recovery/picture_bytes.h"
#include "recovery/picture_decoders.h"
#include "recovery/recognisers.h"

namespace XDR {

using XCore::TXBlocks;
using XPlatform::TStream;

namespace {

constexpr int64_t kSector = 512;

// Bytes up to blank removed at both ends; bytes from 0x80 up are taken as Latin-1 and written as
// UTF-8 so that names stay valid text whatever code page the camera used.
std::string NamePart(const uint8_t* p, size_t n) {
  size_t b = 0, e = n;
  while (b < e && p[b] <= 0x20) ++b;
  while (e > b && p[e - 1] <= 0x20) --e;
  std::string s;
  for (size_t i = b; i < e; ++i) {
    if (p[i] < 0x80) {
      s += char(p[i]);
    } else {
      s += char(0xC0 | (p[i] >> 6));
      s += char(0x80 | (p[i] & 0x3F));
    }
  }
  return s;
}

}  // namespace

TXDRDisk::TXDRDisk() {
  auto fat = std::make_unique<TXFAT>();
  FFAT = fat.get();
  FFileSystem = std::move(fat);
}

void TXDRDisk::Clear() {
  DiscardPictures();
  FFAT->Clear();
  DirClusters.clear();
  LostFolders = 0;
  Valid = false;
  Damaged = false;
  FStream = nullptr;
  FFAT32 = false;
  FFreeAfter.clear();
  FInChain.clear();
}

// --- the worker's site ------------------------------------------------------------------------

bool TXDRWorkerSite::IsTerminated() { return XCore::XIsShuttingDown() || (FWorker && FWorker->IsTerminated()); }
void TXDRWorkerSite::BeginSection(int percent) {
  if (auto* p = Progress()) p->BeginSection(uint8_t(percent));
}
void TXDRWorkerSite::SetSteps(uint32_t steps) {
  if (auto* p = Progress()) p->SetSteps(steps);
}
void TXDRWorkerSite::Step() {
  if (auto* p = Progress()) p->Step();
}
void TXDRWorkerSite::SetPermille(uint16_t permille) {
  if (auto* p = Progress()) p->SetPermille(permille);
}
void TXDRWorkerSite::EndSection() {
  if (auto* p = Progress()) p->EndSection();
}
void TXDRWorkerSite::FoundFile(TXDRFileItem& item) {
  if (!FWorker) return;
  XCore::XRef<XCore::IXNotification> n =
      XCore::XCreateNotification<TXDRFoundFileAspect>(dynamic_cast<XCore::TXObject*>(FWorker));
  static_cast<TXDRFoundFileAspect*>(n->GetAspect())->Item->Assign(&item);
  FWorker->Notify(n);
}

// --- recognisers --------------------------------------------------------------------------------

bool XCheckCandidate(TXDRFileItem& item, bool deciding, TStream& disk, TXDRScanSite& site,
                     std::unique_ptr<TXDRScanFormat>& rec) {
  rec.reset();
  XFillDateTaken(item, disk);
  TXDRScanFormatClass cls = FormatClassOfExtension(item.Extension);
  if (!cls) return true;
  rec = cls->Create();
  if (deciding) {
    XCore::TXBlockStream blocks(&disk, item.Blocks);
    XCore::TXSearch search(&blocks);
    search.Terminated = [&site] { return site.IsTerminated(); };
    if (!rec->Check(search, 0)) return false;
  } else {
    rec->CheckBlocks(disk, item.Blocks);
  }
  item.Dimensions = {rec->Width, rec->Height};
  return true;
}

namespace {
// The file's bytes for its picture; null (the thumbnail marked failed) when they cannot be held
// or read.
std::unique_ptr<TStream> PictureBytes(TXDRFileItem& item, TStream& disk) {
  if (auto bytes = XReadPictureBytes(item.Blocks, disk, XPictureNeedsHeadAndTail(item.Extension))) return bytes;
  item.SetThumbnailError();
  return nullptr;
}
}  // namespace

bool XRecogniserStep(TXDRFileItem& item, bool deciding, TStream& disk, TXDRScanSite& site, bool thumbnails) {
  std::unique_ptr<TXDRScanFormat> rec;
  if (!XCheckCandidate(item, deciding, disk, site, rec)) return false;
  if (!thumbnails) return true;
  if (!XHasPicture(rec.get(), item.Extension)) {
    if (rec) item.SetThumbnailValid();  // nothing to draw
    return true;
  }
  if (auto bytes = PictureBytes(item, disk)) TXDRPicturePool::DrawThumbnail(item, rec.get(), *bytes);
  return true;
}

TXDRCandidateStage::~TXDRCandidateStage() = default;

void TXDRCandidateStage::TakeSettings(const TXDRCandidateStage& from) {
  Recogniser = from.Recogniser;
  Thumbnails = from.Thumbnails;
  PictureThreads = from.PictureThreads;
}

bool TXDRCandidateStage::RunRecogniser(TXDRFileItem& item, bool deciding, TStream& disk, TXDRScanSite& site) {
  if (Recogniser) return Recogniser(item, deciding, disk, site);
  return XRecogniserStep(item, deciding, disk, site, Thumbnails);
}

bool TXDRCandidateStage::Conclude(std::unique_ptr<TXDRFileItem> item, bool deciding, TStream& disk,
                                  TXDRScanSite& site) {
  if (Recogniser || !Thumbnails || PictureThreads <= 0) {
    if (!RunRecogniser(*item, deciding, disk, site) && deciding) return false;  // a live file stays whatever its check says
    site.FoundFile(*item);
    return true;
  }
  std::unique_ptr<TXDRScanFormat> rec;
  if (!XCheckCandidate(*item, deciding, disk, site, rec)) return false;
  std::unique_ptr<TStream> bytes;
  if (XHasPicture(rec.get(), item->Extension)) bytes = PictureBytes(*item, disk);
  else if (rec) item->SetThumbnailValid();
  if (!bytes) rec.reset();
  if (!FPictures) FPictures = std::make_unique<TXDRPicturePool>(PictureThreads);
  FPictures->Add(
      std::move(item), std::move(rec), std::move(bytes), [&site](TXDRFileItem& f) { site.FoundFile(f); },
      [&site] { return site.IsTerminated(); });
  return true;
}

void TXDRCandidateStage::FinishPictures(TXDRScanSite& site) {
  if (!FPictures) return;
  FPictures->Finish([&site](TXDRFileItem& f) { site.FoundFile(f); }, [&site] { return site.IsTerminated(); });
}

void TXDRCandidateStage::DiscardPictures() {
  if (FPictures) FPictures->Discard();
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
      const uint8_t kind = read.Kind();
      XCore::TXDiskInfoRecord geometry;
      const bool fat = kind == XCore::fsFAT16 || kind == XCore::fsFAT32;
      // The card layer's checks (sector size 512-4096, a power-of-two cluster, FATs that fit)
      // keep nonsense geometry from sizing the cluster table.
      const bool sound = XCore::XReadBootSectorInfo(read.Bytes.data(), geometry) &&
                         geometry.FileSystemName.rfind("FAT", 0) == 0;
      Valid = fat && sound;
      Damaged = fat && !sound;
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
        entry.LongName = pending.Take(e, entry.FirstByte);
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
  std::vector<uint32_t> pending;
  std::vector<TXDRDirEntryObject> entries;
  size_t count = 0;
  XCore::TXLongNameSlots carry;  // slots at the end of the chain's previous cluster
  auto visit = [&](uint32_t c, int64_t offset, int64_t sectors) {
    DirClusters.push_back({c, offset, sectors, carry});
    ReadDirEntries(offset, sectors, entries, false, &carry);
    count += entries.size();
    for (const TXDRDirEntryObject& e : entries) {
      const uint32_t first = e.Entry.FirstCluster(FFAT32);
      if (!e.Entry.IsSubDirectory() || e.Entry.IsDeleted() || first == 0 || first >= seen.size() || seen[first]) continue;
      seen[first] = true;
      pending.push_back(first);
    }
  };
  if (FFAT32) {
    // The boot sector names the root's first cluster; one out of range is taken as the usual 2.
    uint32_t root = FFAT->BootSector.RootCluster32();
    if (root < 2 || root >= seen.size()) root = 2;
    if (seen.size() > root) {
      seen[root] = true;
      pending.push_back(root);
    }
  } else {
    const XCore::TXBootSector& bs = FFAT->BootSector;
    visit(1, bs.RootDirOffset(), bs.MaxRootEntries() / 16);
  }
  while (!pending.empty() && !site.IsTerminated()) {
    // A folder's chain: each cluster in turn, until the chain ends or runs into a cluster read.
    uint32_t c = pending.back();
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
  if (!FStream) return;
  site.BeginSection(10);
  const size_t entryCount = WalkTree(site);
  site.EndSection();

  site.BeginSection(90);
  site.SetSteps(uint32_t(std::min<size_t>(2 * entryCount + 1, UINT32_MAX)));
  std::vector<TXDRDirEntryObject> entries;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) CountFreeClusters();
    for (const TXDRDirCluster& dir : DirClusters) {
      XCore::TXLongNameSlots carried = dir.LongNames;
      ReadDirEntries(dir.Offset, dir.Sectors, entries, false, &carried);
      for (TXDRDirEntryObject& e : entries) {
        if (site.IsTerminated()) {
          FinishPictures(site);
          site.EndSection();
          return;
        }
        if (e.Entry.IsFile() && e.Entry.IsDeleted() == (pass == 1)) {
          if (pass == 0) RecoverIntact(e, usedBlocks, site);
          else RecoverDeleted(e, site);
        }
        site.Step();
      }
    }
  }
  FinishPictures(site);
  site.EndSection();
}

void TXDRDisk::FillFromEntry(TXDRFileItem& item, const TXDirEntry& entry) {
  TXDirEntry named = entry;
  if (named.Bytes[0] == 0x05) named.Bytes[0] = 0xE5;  // a name that really begins with byte E5
  item.Extension = "." + NamePart(&named.Bytes[8], 3);
  const std::string base = NamePart(&named.Bytes[0], 8);
  // A blank name would make a hidden ".JPG": left empty, the scan numbers it.
  item.FileName = base.empty() ? std::string() : base + item.Extension;
  item.ShortName = item.FileName;
  item.LongName.clear();
  item.Created = entry.Created();
  item.Modified = entry.Modified();
  item.Accessed = entry.Accessed();
  item.Dimensions = {};
}

void TXDRDisk::FillFromEntry(TXDRFileItem& item, const TXDRDirEntryObject& entry) {
  TXDirEntry named = entry.Entry;
  if (named.IsDeleted()) named.Bytes[0] = entry.LongName.empty() ? uint8_t('!') : entry.FirstByte;
  FillFromEntry(item, named);
  if (!entry.LongName.empty()) item.TakeLongName(entry.LongName);
}

void TXDRDisk::RecoverIntact(TXDRDirEntryObject& entry, TXBlocks& usedBlocks, TXDRScanSite& site) {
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
  FillFromEntry(item, entry);
  item.SetLiveEntry();
  if (Wanted && !Wanted(item)) return;
  Conclude(std::move(owned), false, *FStream, site);
}

bool XKeepReadable(TXDRFileItem& item, int64_t end) {
  if (item.Blocks.Empty() || item.Blocks.Last().Offset + item.Blocks.Last().Size <= end) return !item.Blocks.Empty();
  TXBlocks readable;
  for (const XCore::TXBlock& b : item.Blocks)
    if (b.Offset < end) readable.Add(b.Offset, std::min(b.Size, end - b.Offset));
  item.Blocks = readable;
  item.Incomplete = true;
  return !item.Blocks.Empty();
}

bool XContentLooksBlank(TStream& disk, const TXBlocks& blocks, bool& unreadable) {
  uint8_t buf[kContentTestBytes];
  int64_t want = std::min(blocks.TotalSize, kContentTestBytes), got = 0;
  unreadable = false;
  for (const XCore::TXBlock& b : blocks) {
    if (got >= want) break;
    int32_t n = int32_t(std::min(b.Size, want - got));
    if (b.Offset < 0 || !XCore::ReadAt(disk, buf + got, n, b.Offset)) {
      unreadable = true;  // beyond the end of the card
      return false;
    }
    got += n;
  }
  if (got == 0) return true;
  bool zeros = std::all_of(buf, buf + got, [](uint8_t x) { return x == 0x00; });
  bool ones = std::all_of(buf, buf + got, [](uint8_t x) { return x == 0xFF; });
  return zeros || ones;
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

void TXDRDisk::RecoverDeleted(TXDRDirEntryObject& entry, TXDRScanSite& site) {
  entry.Used = true;
  const int64_t cb = FFAT->ClusterBytes();
  if (cb <= 0) return;
  int64_t remaining = entry.Entry.FileSize();
  uint32_t c = entry.Entry.FirstCluster(entry.FAT32);
  // The first cluster must be free: in use, bad or a lost folder means it was overwritten.
  if (c == 0 || FFAT->GetClusterState(c) != XCore::clAvailable) return;
  // More clusters than the card has free from here on: no walk needed to turn it down.
  if (FFreeAfter.size() != FFAT->Count()) CountFreeClusters();
  if (c >= FFreeAfter.size()) return;  // beyond the table: nothing of the card there
  if ((remaining + cb - 1) / cb > int64_t(FFreeAfter[c]) + 1) return;
  auto owned = std::make_unique<TXDRFileItem>();
  TXDRFileItem& item = *owned;
  while (c != 0 && remaining > 0) {
    if (site.IsTerminated()) return;
    item.Blocks.Add(FFAT->ClusterOffset(c), std::min(cb, remaining));
    remaining -= cb;
    if (remaining > 0) {
      c = FFAT->GetNextAvailableCluster(c);
      if (c == 0) return;  // no free cluster left for the rest
    }
  }
  FillFromEntry(item, entry);
  item.SetDeletedEntry();
  // Dropped before its content is read and its picture drawn.
  if (Wanted && !Wanted(item)) return;
  bool unreadable = false;
  if (XContentLooksBlank(*FStream, item.Blocks, unreadable) || unreadable) return;
  Conclude(std::move(owned), true, *FStream, site);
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
    for (TXDRDirEntryObject& e : entries) {
      if (site.IsTerminated()) {
        FinishPictures(site);
        site.EndSection();
        return;
      }
      if (e.Entry.IsFile()) RecoverDeleted(e, site);
      site.Step();
    }
  }
  FinishPictures(site);
  site.EndSection();
}

}  // namespace XDR
