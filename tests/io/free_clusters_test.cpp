// The free-cluster index against a plain list of flags: random bitmaps of awkward lengths, clusters
// taken one by one, every count and next-free answer compared.
#include "io/free_clusters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using XCore::TXFreeClusters;

namespace {

// The model: free[c] for each cluster, as the bitmap (bit set: in use) says from cluster 2 on.
std::vector<bool> Model(const std::vector<uint8_t>& bitmap, uint32_t count) {
  std::vector<bool> free(count, false);
  for (uint32_t c = 2; c < count; ++c) free[c] = (c - 2) / 8 < bitmap.size() && !((bitmap[(c - 2) / 8] >> ((c - 2) % 8)) & 1);
  return free;
}

void ExpectSame(const TXFreeClusters& index, const std::vector<bool>& free, std::mt19937& rng) {
  const uint32_t count = uint32_t(free.size());
  uint32_t next = 0;  // the first free cluster above c, found walking down
  for (uint32_t c = count + 3; c-- > 0;) {
    ASSERT_EQ(index.IsFree(c), c < count && free[c]) << c;
    ASSERT_EQ(index.NextFree(c), next) << c;
    if (c < count && free[c]) next = c;
  }
  for (int i = 0; i < 300; ++i) {
    const uint64_t from = rng() % (count + 70), to = rng() % (count + 70);
    uint64_t n = 0;
    for (uint64_t c = from; c < to && c < count; ++c) n += free[c];
    ASSERT_EQ(index.FreeIn(from, to), n) << from << ".." << to;
  }
}

}  // namespace

TEST(FreeClusters, AgreesWithTheBitmapAndStaysRightAsClustersAreTaken) {
  std::mt19937 rng(7);
  // Word and byte edges, a bitmap shorter than the volume, one longer, an empty volume.
  for (uint32_t count : {0u, 1u, 2u, 3u, 65u, 66u, 130u, 1000u, 4099u}) {
    for (int shape = 0; shape < 4; ++shape) {
      SCOPED_TRACE(testing::Message() << count << " clusters, shape " << shape);
      std::vector<uint8_t> bitmap((count + 5) / 8 + (shape == 3 ? 4 : 0));
      if (shape == 2) bitmap.resize(bitmap.size() / 2);
      for (uint8_t& b : bitmap) b = shape == 0 ? 0x00 : shape == 1 ? 0xFF : uint8_t(rng() & rng());  // sparse in use
      std::vector<bool> free = Model(bitmap, count);
      TXFreeClusters index;
      index.Build(bitmap, 2, count);
      EXPECT_EQ(index.Count(), count);
      ExpectSame(index, free, rng);
      for (int i = 0; i < 40 && count > 0; ++i) {
        const uint32_t c = rng() % count;
        index.Take(c);
        free[c] = false;
      }
      index.Take(count + 5);  // beyond the volume: nothing
      ExpectSame(index, free, rng);
    }
  }
}
