/*
 * Recovers the first cluster of deleted FAT32 entries whose high word may have been zeroed, by
 * testing every start with the same low word and narrowing the ones that pass. NoteEntry fills the
 * claimed set from entries whose high word survived, and these claims are then used by each
 * ResolveFolder call. ResolveFolder clears its outcomes on each call, so Outcome answers only for
 * the last folder, keyed by the entry's raw 32 bytes. Unresolved keeps growing across folders
 * until Clear. XJudgeDeletedRun gives the kind of verdict a test passed to ResolveFolder returns.
 */
#include "recovery/deleted_start_search.h"

#include <algorithm>

#include "io/byte_search.h"
#include "io/card_streams.h"
#include "recovery/fat_recovery.h"
#include "recovery/recognisers.h"

namespace XDR {

namespace {
constexpr uint32_t kHighStep = 65536;
}

bool TXDRStartSearch::HighWordLost(const XCore::TXDirEntry& entry, bool fat32, uint32_t clusterCount) {
  // On a card of at most 65,536 clusters every start fits the low word. A zero high word may also
  // be a true start below 65,536, and the low word itself is the first candidate tried.
  return fat32 && entry.ClusterHigh() == 0 && clusterCount > kHighStep;
}

void TXDRStartSearch::Clear() {
  Unresolved.clear();
  FClaimed.clear();
  FOutcomes.clear();
}

void TXDRStartSearch::NoteEntry(const XCore::TXDirEntry& entry, bool fat32) {
  // An entry with a zero high word claims nothing, as its start may be the lost one.
  if (fat32 && entry.ClusterHigh() != 0) FClaimed.insert(entry.FirstCluster(true));
}

namespace {
// Two entries with the same 32 bytes share one outcome.
std::string KeyOf(const XCore::TXDirEntry& e) { return std::string(reinterpret_cast<const char*>(e.Bytes.data()), 32); }
}  // namespace

const TXDRStartSearch::TOutcome* TXDRStartSearch::Outcome(const XCore::TXDirEntry& entry) const {
  auto it = FOutcomes.find(KeyOf(entry));
  return it == FOutcomes.end() ? nullptr : &it->second;
}

void TXDRStartSearch::ResolveFolder(const std::vector<TXDRDirEntryObject>& entries, uint32_t clusterCount, bool lost,
                                    const std::string& folder, int codePage, const TTest& test) {
  FOutcomes.clear();
  struct TCandidate {
    uint32_t Start;
    TXDRStartVerdict Verdict;
  };
  struct TFile {
    const TXDRDirEntryObject* Entry = nullptr;
    uint32_t Start = 0;  // known: a whole start, or resolved
    bool Lost = false;   // the high word was lost
    std::vector<TCandidate> Passed;
  };
  std::vector<TFile> files;
  bool any = false;
  for (const TXDRDirEntryObject& e : entries) {
    if (!e.Entry.IsFile() || !(lost || e.Entry.IsDeleted())) continue;
    TFile f;
    f.Entry = &e;
    f.Lost = HighWordLost(e.Entry, e.FAT32, clusterCount);
    if (!f.Lost) f.Start = e.Entry.FirstCluster(e.FAT32);
    any |= f.Lost;
    files.push_back(std::move(f));
  }
  if (!any) return;
  for (TFile& f : files) {
    if (!f.Lost) continue;
    const uint32_t low = f.Entry->Entry.ClusterLow();
    // Counted in 64 bits so the step cannot wrap. For low 4,660 and 200,000 clusters the tries are
    // 4,660, 70,196 and 135,732; starts 0 and 1 are skipped.
    for (uint64_t s = low; s < clusterCount; s += kHighStep) {
      if (s < 2) continue;
      const TXDRStartVerdict v = test(*f.Entry, uint32_t(s));
      if (v != svRejected) f.Passed.push_back({uint32_t(s), v});
    }
    TOutcome& out = FOutcomes[KeyOf(f.Entry->Entry)];
    // Candidates keep every start that passed, before any narrowing.
    for (const TCandidate& c : f.Passed) out.Candidates.push_back(c.Start);
  }
  // Each filter narrows only while it leaves someone; a file resolved narrows its neighbours, so
  // a few rounds settle a folder.
  auto narrow = [](std::vector<TCandidate>& passed, auto keep) {
    std::vector<TCandidate> kept;
    std::copy_if(passed.begin(), passed.end(), std::back_inserter(kept), keep);
    if (!kept.empty()) passed.swap(kept);
  };
  for (TFile& f : files) narrow(f.Passed, [](const TCandidate& c) { return c.Verdict == svEndAgrees; });
  for (int round = 0; round < 4; ++round) {
    bool progress = false;
    for (size_t i = 0; i < files.size(); ++i) {
      TFile& f = files[i];
      // Files already resolved, and those with no passing start, are left as they are.
      if (!f.Lost || f.Start != 0 || f.Passed.empty()) continue;
      narrow(f.Passed, [this](const TCandidate& c) { return !FClaimed.count(c.Start); });
      // The nearest known starts before and after in folder order, from whole starts or from files
      // resolved so far. With 70,000 before and 140,000 after, candidates 4,660, 70,196 and
      // 135,732 narrow to 70,196 and 135,732.
      uint32_t before = 0, after = UINT32_MAX;
      for (size_t k = i; k-- > 0;)
        if (files[k].Start) {
          before = files[k].Start;
          break;
        }
      for (size_t k = i + 1; k < files.size(); ++k)
        if (files[k].Start) {
          after = files[k].Start;
          break;
        }
      narrow(f.Passed, [&](const TCandidate& c) { return c.Start > before && c.Start < after; });
      if (f.Passed.size() != 1) continue;
      f.Start = f.Passed.front().Start;
      // The claim takes this start away from the later files' candidates.
      FClaimed.insert(f.Start);
      progress = true;
    }
    if (!progress) break;
  }
  for (TFile& f : files) {
    if (!f.Lost) continue;
    TOutcome& out = FOutcomes[KeyOf(f.Entry->Entry)];
    out.Start = f.Start;
    // Rebuilt only when a step of 65,536 or more was added to the low word.
    out.Rebuilt = f.Start != 0 && f.Start != f.Entry->Entry.ClusterLow();
    // Only a file with two or more passing starts is reported; one with none stays at start 0
    // without a report.
    if (f.Start == 0 && out.Candidates.size() > 1) {
      TXDRFileItem named;
      TXDRDisk::FillFromEntry(named, *f.Entry, codePage);
      Unresolved.push_back({named.FileName, folder, f.Entry->Entry.FileSize(), out.Candidates, {}});
    }
  }
}

TXDRStartVerdict XJudgeDeletedRun(TXDRFileItem& item, XPlatform::TStream& disk, TXDRScanSite& site,
                                  int64_t clusterBytes) {
  bool unreadable = false;
  // A run that cannot be read is rejected like a blank one.
  if (XContentLooksBlank(disk, item.Blocks, unreadable) || unreadable) return svRejected;
  std::unique_ptr<TXDRScanFormat> rec;
  try {
    if (!XCheckCandidate(item, true, disk, site, rec)) return svRejected;
    // With no recogniser to check the end, passing the candidate check is all there is.
    if (!rec) return svPasses;
    XCore::TXBlockStream blocks(&disk, item.Blocks);
    XCore::TXSearch search(&blocks);
    search.Terminated = [&site] { return site.IsTerminated(); };
    const int64_t last = rec->FindEnd(search, 0);
    if (last < 0) return svPasses;
    const int64_t size = item.Blocks.TotalSize;
    // With 32,768-byte clusters and a size of 100,000, an end from 67,232 to 99,999 agrees.
    return last < size && last >= size - clusterBytes ? svEndAgrees : svRejected;
  } catch (const XCore::EXError&) {
    XCore::XCheckError();
    return svRejected;
  }
}

}  // namespace XDR
