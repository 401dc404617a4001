// The free clusters left for a deleted file's pieces. See deleted_claims.h.
#include "recovery/deleted_claims.h"

#include <algorithm>

#include "recovery/deleted_pieces.h"

namespace XDR {

using XCore::TXBlocks;

namespace {
// The deleted entries, and the runs of free clusters they claim, kept at most: a card of nothing
// but directory entries stays within a few tens of MiB.
constexpr size_t kMaxClaims = size_t(1) << 20;
}  // namespace

void TXDRDeletedClaims::Clear() {
  FEntries.clear();
  FClaims.clear();
  FBuilt = false;
  FSearches = 0;
}

void TXDRDeletedClaims::Note(uint32_t start, int64_t size) {
  if (FEntries.size() < kMaxClaims) FEntries.emplace_back(start, size);
}

void TXDRDeletedClaims::Build(const TXDRClusterSpace& space) {
  FBuilt = true;
  FClaims.clear();
  const int64_t cb = space.ClusterBytes;
  const uint32_t count = space.Count;
  // Runs that cross much used space cost a walk each: the clusters looked at are bounded.
  int64_t visits = 16 * int64_t(count) + 65536;
  for (const auto& [start, size] : FEntries) {
    if (start < space.First || start >= count || !space.Free(start)) continue;
    int64_t left = size / cb + (size % cb != 0);
    uint32_t from = start, to = start;
    for (uint32_t c = start; c < count && left > 0 && visits-- > 0 && FClaims.size() < kMaxClaims; ++c) {
      if (!space.Free(c)) continue;
      if (c != to) {
        FClaims.push_back({from, to, start});
        from = c;
      }
      to = c + 1;
      --left;
    }
    FClaims.push_back({from, to, start});
  }
}

bool TXDRDeletedClaims::Place(const TXDRClusterSpace& space, XPlatform::TStream& disk, TXDRFileItem& item,
                              const TXDRScanFormat& rec, const std::function<bool()>& stopped) {
  const int64_t cb = space.ClusterBytes, size = item.Blocks.TotalSize;
  if (cb <= 0 || item.Blocks.Empty() || FSearches >= kDeletedPieceSearches) return false;
  const int64_t heap = space.Offset(space.First);
  if (item.Blocks[0].Offset < heap) return false;
  ++FSearches;
  if (!FBuilt) Build(space);
  const int64_t first = (item.Blocks[0].Offset - heap) / cb + space.First;
  if (first >= space.Count) return false;
  const uint32_t start = uint32_t(first);
  std::vector<std::pair<uint32_t, uint32_t>> others;
  for (const TClaim& k : FClaims)
    if (k.Owner > start) others.emplace_back(k.From, k.To);
  std::sort(others.begin(), others.end());
  const int64_t want = (size + cb - 1) / cb + XDeletedPieceWindow(rec), end = disk.GetSize();
  TXBlocks runs;
  int64_t got = 0;
  size_t k = 0;
  uint32_t claimedTo = 0;  // the end of the claims begun at or before the cluster looked at
  for (uint32_t c = start; c < space.Count && got < want; ++c) {
    if (!space.Free(c)) continue;
    if ((c & 0xFFF) == 0 && stopped && stopped()) return false;
    while (k < others.size() && others[k].first <= c) claimedTo = std::max(claimedTo, others[k++].second);
    if (c < claimedTo) continue;
    const int64_t at = space.Offset(c);
    if (at + cb > end) break;  // the card ends here
    runs.Add(at, cb);
    ++got;
  }
  TXBlocks placed = XPlaceDeletedPieces(rec, disk, runs, cb, size, stopped);
  if (placed.TotalSize != size) return false;
  item.Blocks = placed;
  return true;
}

}  // namespace XDR
