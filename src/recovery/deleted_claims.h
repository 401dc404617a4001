// The free clusters a deleted file's pieces may lie in, for FAT and exFAT alike: from its first
// cluster on, those free in the card's table that no other deleted entry beginning after it
// claims. One begun before it and running on over its clusters was written over by it or the other
// way round, which cannot be told, so its claim does not count.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/stream.h"
#include "recovery/found_files.h"

namespace XDR {

class TXDRScanFormat;

// A card's clusters as the search sees them: numbered [First, Count), each ClusterBytes long.
struct TXDRClusterSpace {
  uint32_t First = 2, Count = 0;
  int64_t ClusterBytes = 0;
  std::function<bool(uint32_t c)> Free;      // free in the card's table
  std::function<int64_t(uint32_t c)> Offset;  // where cluster c lies on the card
};

// The deleted entries of one scan, the free clusters each claims, and the searches for pieces made
// (kDeletedPieceSearches at most per card).
class TXDRDeletedClaims {
public:
  void Clear();
  // A deleted file entry of size bytes from cluster start (noted while the tree is walked, before
  // any search; entries past a bound are not kept).
  void Note(uint32_t start, int64_t size);
  // Places the pieces of item, whose free clusters from its first on failed the check of its data
  // (deleted_pieces.h): true with item.Blocks replaced by them.
  bool Place(const TXDRClusterSpace& space, XPlatform::TStream& disk, TXDRFileItem& item, const TXDRScanFormat& rec,
             const std::function<bool()>& stopped);

private:
  // The claims of the entries noted, once per scan.
  void Build(const TXDRClusterSpace& space);

  struct TClaim {
    uint32_t From, To, Owner;  // free clusters [From, To) of the entry beginning at Owner
  };
  std::vector<std::pair<uint32_t, int64_t>> FEntries;
  std::vector<TClaim> FClaims;
  bool FBuilt = false;
  int FSearches = 0;
};

}  // namespace XDR
