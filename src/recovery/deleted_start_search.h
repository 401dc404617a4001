// The first cluster of a deleted FAT32 entry whose high word was zeroed when it was deleted (as
// Windows does): only the low 16 bits survive, so a file that began past cluster 65,535 points at
// the wrong place. Every start low + k * 65,536 inside the card is tried; a start is taken only
// when it is the one good candidate, never guessed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/fat_volume.h"
#include "platform/stream.h"

namespace XDR {

class TXDRFileItem;
class TXDRScanSite;

// How a candidate start fares: its clusters are taken or blank, or its content fails the
// recogniser; passes with no end the recogniser can tell; passes and ends where the entry's size
// says.
enum TXDRStartVerdict { svRejected, svPasses, svEndAgrees };

// A deleted file whose start could not be told apart: not restored, reported with its candidates.
struct TXDRUnresolvedStart {
  std::string FileName;
  std::string Folder;  // its card folder; empty when not known (a lost folder)
  int64_t Size = 0;    // as its entry says
  std::vector<uint32_t> Candidates;  // the starts that passed; empty when none did
  std::vector<int64_t> Offsets;      // where each candidate lies on the volume (filled by the scanner)
};

struct TXDRDirEntryObject;

class TXDRStartSearch {
public:
  // Deleted entries whose starts cannot be told apart, in the order met.
  std::vector<TXDRUnresolvedStart> Unresolved;

  // Whether entry's start may have lost its high word: a FAT32 entry with bytes 20-21 zero, on a
  // card with clusters past 65,535.
  static bool HighWordLost(const XCore::TXDirEntry& entry, bool fat32, uint32_t clusterCount);

  void Clear();
  // A deleted entry whose start is whole (high word kept) claims it.
  void NoteEntry(const XCore::TXDirEntry& entry, bool fat32);

  struct TOutcome {
    uint32_t Start = 0;    // 0: none, or more than one good candidate
    bool Rebuilt = false;  // Start is not the low word alone
    std::vector<uint32_t> Candidates;
  };
  using TTest = std::function<TXDRStartVerdict(const TXDRDirEntryObject& entry, uint32_t start)>;
  // Judges every candidate low + k * 65,536 of each deleted file entry of a folder (entries in
  // folder order) whose high word was lost: one test each, clusterCount / 65,536 per entry. Of
  // the passing ones, those whose end agrees with the size are kept, then those no other deleted
  // entry claims, then those that keep the folder's files in card order (after the previous
  // file's start, before the next one's); a single survivor is the start.
  // lost: the entries of a lost folder, all taken as deleted. folder and codePage name what is
  // left unresolved.
  void ResolveFolder(const std::vector<TXDRDirEntryObject>& entries, uint32_t clusterCount, bool lost,
                     const std::string& folder, int codePage, const TTest& test);
  // The outcome for an entry of the last folder resolved; null when it was not judged.
  const TOutcome* Outcome(const XCore::TXDirEntry& entry) const;

private:
  std::unordered_set<uint32_t> FClaimed;
  std::unordered_map<std::string, TOutcome> FOutcomes;  // by the entry's 32 bytes
};

// The verdict on a deleted file's candidate run (item.Blocks, its size already cut to the
// entry's): blank content rejects it; the recogniser for its extension must pass, and where the
// recogniser finds an end it must lie in the run's last cluster.
TXDRStartVerdict XJudgeDeletedRun(TXDRFileItem& item, XPlatform::TStream& disk, TXDRScanSite& site,
                                  int64_t clusterBytes);

}  // namespace XDR
