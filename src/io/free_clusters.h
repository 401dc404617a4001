// The free clusters of a volume: one bit per cluster, and the count of each 64 clusters in a
// Fenwick tree. Counting the free clusters of a range (so: whether a run is wholly free, or enough
// clusters are free from one on) and finding the next free cluster each take O(log n), and stay
// right when clusters are taken later (found to hold a folder). A deleted file is checked against
// it without walking its clusters, so a card full of entries that claim huge lengths costs the
// scan one look per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace XCore {

class TXFreeClusters {
public:
  // Clusters 0 .. count-1 from an allocation bitmap whose bit i (set: in use) stands for cluster
  // first + i; clusters below first or beyond the bitmap count as in use.
  void Build(const std::vector<uint8_t>& bitmap, uint32_t first, uint32_t count);
  void Clear();

  uint32_t Count() const { return FCount; }
  bool IsFree(uint32_t c) const { return c < FCount && ((FWords[c / 64] >> (c % 64)) & 1); }
  // c is in use from now on (nothing when it is not free).
  void Take(uint32_t c);
  // The free clusters c with from <= c < to (to beyond Count() counts up to Count()).
  uint64_t FreeIn(uint64_t from, uint64_t to) const;
  // The smallest free cluster above c; 0 when there is none.
  uint32_t NextFree(uint32_t c) const;

private:
  uint64_t FreeBefore(uint64_t c) const;     // free clusters below c
  uint64_t FreeInWords(size_t words) const;  // free clusters in the first words words

  std::vector<uint64_t> FWords;  // bit set: free
  std::vector<uint32_t> FTree;   // FTree[i] (1-based): free clusters of words i - (i & -i) .. i-1
  uint32_t FCount = 0;
};

}  // namespace XCore
