/*
 * Builds and queries the free-cluster set. Build turns an allocation bitmap (set bit: in use) into
 * FWords (set bit: free) and a Fenwick tree of per-word free counts. Take clears a bit and lowers
 * the tree's counts, and FreeIn and NextFree read both.
 */
#include "io/free_clusters.h"

#include <algorithm>
#include <bit>

namespace XCore {

void TXFreeClusters::Clear() {
  FWords.clear();
  FTree.clear();
  FCount = 0;
}

void TXFreeClusters::Build(const std::vector<uint8_t>& bitmap, uint32_t first, uint32_t count) {
  FCount = count;
  FWords.assign((size_t(count) + 63) / 64, 0);
  // A short bitmap leaves the later clusters in use, and bits past count - first would lie beyond
  // the volume; when first >= count no bit is read.
  const uint64_t bits = std::min<uint64_t>(uint64_t(bitmap.size()) * 8, count > first ? count - first : 0);
  for (uint64_t i = 0; i < bits;) {
    const uint8_t byte = bitmap[i / 8];
    // A full byte on a byte boundary skips eight in-use clusters at once; the i + 8 <= bits test
    // keeps the skip within the bits to read.
    if (i % 8 == 0 && byte == 0xFF && i + 8 <= bits) {
      i += 8;  // eight clusters in use
      continue;
    }
    if (!((byte >> (i % 8)) & 1)) {
      const uint64_t c = first + i;
      FWords[c / 64] |= uint64_t(1) << (c % 64);
    }
    ++i;
  }
  // Each node adds itself to its parent once: the tree in one pass.
  FTree.assign(FWords.size() + 1, 0);
  for (size_t i = 1; i <= FWords.size(); ++i) {
    FTree[i] += uint32_t(std::popcount(FWords[i - 1]));
    // i plus its lowest set bit is the next node whose range covers i's; node 6 (words 4 and 5),
    // for example, adds into node 8.
    const size_t parent = i + (i & (~i + 1));
    if (parent <= FWords.size()) FTree[parent] += FTree[i];
  }
}

void TXFreeClusters::Take(uint32_t c) {
  if (!IsFree(c)) return;
  FWords[c / 64] &= ~(uint64_t(1) << (c % 64));
  // Starts at node c/64 + 1 and climbs through each covering node, keeping every range count in
  // step with FWords.
  for (size_t i = c / 64 + 1; i < FTree.size(); i += i & (~i + 1)) --FTree[i];
}

uint64_t TXFreeClusters::FreeInWords(size_t words) const {
  uint64_t n = 0;
  for (size_t i = std::min(words, FWords.size()); i > 0; i -= i & (~i + 1)) n += FTree[i];
  return n;
}

uint64_t TXFreeClusters::FreeBefore(uint64_t c) const {
  c = std::min<uint64_t>(c, FCount);
  uint64_t n = FreeInWords(size_t(c / 64));
  // The partial word counts only its low c % 64 bits, those below c.
  if (c % 64) n += uint64_t(std::popcount(FWords[c / 64] & ((uint64_t(1) << (c % 64)) - 1)));
  return n;
}

uint64_t TXFreeClusters::FreeIn(uint64_t from, uint64_t to) const {
  to = std::min<uint64_t>(to, FCount);
  return from >= to ? 0 : FreeBefore(to) - FreeBefore(from);
}

uint32_t TXFreeClusters::NextFree(uint32_t c) const {
  const uint64_t n = uint64_t(c) + 1;
  if (n >= FCount) return 0;
  const size_t w = size_t(n / 64);
  const uint64_t rest = FWords[w] & (~uint64_t(0) << (n % 64));
  if (rest) return uint32_t(w * 64 + size_t(std::countr_zero(rest)));
  // The first later word with a free cluster: the one where the running count passes what lies
  // up to and including word w.
  uint64_t want = FreeInWords(w + 1) + 1;
  size_t pos = 0;
  // Descends the tree to the largest pos whose first pos words hold fewer than want free clusters,
  // so word pos (0-based) holds the want-th.
  for (size_t step = std::bit_floor(FWords.size()); step > 0; step >>= 1)
    if (pos + step <= FWords.size() && FTree[pos + step] < want) {
      pos += step;
      want -= FTree[pos];
    }
  // A pos at the end means no later word has a free cluster.
  if (pos >= FWords.size()) return 0;
  return uint32_t(pos * 64 + size_t(std::countr_zero(FWords[pos])));
}

}  // namespace XCore
