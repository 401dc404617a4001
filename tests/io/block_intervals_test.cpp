/*
 * Tests TXBlocks, a list of byte intervals with a running total: how Add merges intervals, how a
 * logical offset maps to an absolute one, how intervals and lists compare, and how the intervals
 * are copied from a source stream to a target stream or a new file. Lists are built through Add,
 * so every case goes through the same merging rules. Copies are checked byte by byte against a
 * patterned memory source.
 */
#include "io/block_intervals.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/error_records.h"
#include "platform/stream.h"

using namespace XCore;
using XPlatform::TMemoryStream;

namespace {

// Builds the list through Add, so the merging rules apply to the given intervals as well.
TXBlocks Make(std::initializer_list<TXBlock> items) {
  TXBlocks b;
  for (const TXBlock& i : items) b.Add(i.Offset, i.Size);
  return b;
}

// A source whose byte at offset i is (i * 7 + i / 251) & 0xFF.
void Pattern(TMemoryStream& s, int64_t size) {
  s.SetSize(size);
  for (int64_t i = 0; i < size; ++i) s.Memory()[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
}

}  // namespace

TEST(Intervals, AddMergesOnlyIntoTheLastInterval) {
  struct Case {
    std::vector<TXBlock> added;
    std::vector<TXBlock> expected;
    int64_t total;
  };
  // Add only looks at the last interval: a new range that overlaps or touches it extends it, and
  // anything else is appended unsorted. For example 1000+512 followed by 999+512 spans 999 to
  // 1512, giving one interval of 513 bytes.
  const Case cases[] = {
      {{{1000, 512}, {1512, 512}}, {{1000, 1024}}, 1024},                      // touching: one interval
      {{{1000, 512}, {999, 512}}, {{999, 513}}, 513},                          // one byte before: overlap
      {{{1000, 512}, {3000, 512}}, {{1000, 512}, {3000, 512}}, 1024},          // gap: two intervals
      {{{5000, 512}, {1000, 512}}, {{5000, 512}, {1000, 512}}, 1024},          // before: never sorted
      {{{1000, 512}, {1100, 10}}, {{1000, 512}}, 512},                         // inside the last one
      {{{1000, 512}, {1511, 100}}, {{1000, 611}}, 611},                        // overlapping the end
      {{{1000, 512}, {1513, 1}}, {{1000, 512}, {1513, 1}}, 513},               // one byte past: no merge
      {{{1000, 0}, {2000, -5}}, {}, 0},                                        // empty sizes add nothing
      {{{0, 10}, {20, 10}, {30, 5}}, {{0, 10}, {20, 15}}, 25},                 // only the last merges
      {{{0, 10}, {20, 10}, {5, 5}}, {{0, 10}, {20, 10}, {5, 5}}, 25},          // earlier ones are left alone
  };
  for (const Case& c : cases) {
    TXBlocks b;
    for (const TXBlock& a : c.added) b.Add(a.Offset, a.Size);
    EXPECT_EQ(b.Items(), c.expected);
    EXPECT_EQ(b.TotalSize, c.total);
    // Recount recomputes TotalSize from the intervals and must agree with the total kept by Add.
    b.Recount();
    EXPECT_EQ(b.TotalSize, c.total);
  }
}

TEST(Intervals, LocateWalksTheIntervals) {
  // The list maps logical offsets 0 to 9 to 1000 to 1009 and 10 to 14 to 5000 to 5004.
  const TXBlocks b = Make({{1000, 10}, {5000, 5}});
  struct Case { int64_t logical; int64_t absolute; int32_t index; };
  const Case cases[] = {
      {0, 1000, 0}, {9, 1009, 0}, {10, 5000, 1}, {14, 5004, 1},
      {15, 5005, 1},   // past the end: one byte after the last interval
      {100, 5005, 1},
      {-1, -1, 0},
  };
  for (const Case& c : cases) {
    int32_t index = 99;
    EXPECT_EQ(b.Locate(c.logical, index), c.absolute) << c.logical;
    EXPECT_EQ(index, c.index) << c.logical;
  }
  int32_t index = 99;
  // An empty list gives -1 and sets the index to 0.
  EXPECT_EQ(TXBlocks().Locate(0, index), -1);
  EXPECT_EQ(index, 0);
}

TEST(Intervals, ComparersAndEquality) {
  TXBlockComparer bc;
  // Intervals order by offset first and by size only when offsets are equal.
  EXPECT_EQ(bc({1, 5}, {2, 1}), -1);
  EXPECT_EQ(bc({2, 1}, {1, 5}), 1);
  EXPECT_EQ(bc({2, 1}, {2, 3}), -1);
  EXPECT_EQ(bc({2, 3}, {2, 3}), 0);

  TXBlocksComparer lc;
  const TXBlocks a = Make({{1000, 10}, {5000, 5}});
  const TXBlocks same = Make({{1000, 10}, {5000, 5}});
  const TXBlocks one = Make({{1000, 10}});
  const TXBlocks three = Make({{1, 1}, {5, 1}, {9, 1}});
  const TXBlocks later = Make({{1000, 10}, {5001, 5}});
  EXPECT_EQ(lc(a, same), 0);
  EXPECT_TRUE(a.Equals(same));
  EXPECT_EQ(lc(three, one), 2);   // the difference of the counts
  EXPECT_EQ(lc(one, three), -2);
  // Lists of equal length compare by their first differing interval, here 5000 against 5001.
  EXPECT_EQ(lc(a, later), -1);
  EXPECT_EQ(lc(later, a), 1);
  EXPECT_FALSE(a.Equals(later));
  EXPECT_FALSE(a.Equals(one));
}

TEST(Intervals, CopyToWritesTheIntervalsInOrder) {
  TMemoryStream source;
  Pattern(source, 3 * 1024 * 1024);
  // The intervals are not in offset order, and the copy must follow list order, not offset order.
  const TXBlocks b = Make({{1500000, 700000}, {10, 5}, {262140, 8}});
  TMemoryStream target;
  // The bytes already in the target must stay; the intervals are appended after them.
  target.WriteBuffer("head", 4);
  ASSERT_TRUE(b.CopyTo(source, target));
  ASSERT_EQ(target.GetSize(), 4 + b.TotalSize);
  const uint8_t* src = source.Memory();
  const uint8_t* out = target.Memory() + 4;
  EXPECT_EQ(0, memcmp(out, src + 1500000, 700000));
  EXPECT_EQ(0, memcmp(out + 700000, src + 10, 5));
  EXPECT_EQ(0, memcmp(out + 700005, src + 262140, 8));
  EXPECT_EQ(XErrorCode(), 0u);
}

TEST(Intervals, CopyToPastTheSourceKeepsTheBytesUpToItsEnd) {
  TMemoryStream source;
  Pattern(source, 1000);
  // The interval runs 200 bytes past the 1000-byte source; the 100 bytes that exist are still
  // written, but the call reports failure.
  const TXBlocks b = Make({{900, 300}});
  TMemoryStream target;
  EXPECT_FALSE(b.CopyTo(source, target));
  ASSERT_EQ(target.GetSize(), 100);
  EXPECT_EQ(0, memcmp(target.Memory(), source.Memory() + 900, 100));
}

TEST(Intervals, SaveToFileWritesANewFileAndNeverReplacesOne) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qu_intervals_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "out.bin").string();
  { std::ofstream(name) << std::string(5000, 'x'); }
  TMemoryStream source;
  Pattern(source, 4096);
  const TXBlocks b = Make({{100, 50}, {3000, 50}});
  // SaveToFile refuses a name that already exists and leaves that file as it was.
  EXPECT_FALSE(b.SaveToFile(source, name));
  EXPECT_EQ(std::filesystem::file_size(name), 5000u) << "an existing file stays as it was";
  const std::string fresh = (dir / "new.bin").string();
  ASSERT_TRUE(b.SaveToFile(source, fresh));
  // The new file holds the two 50-byte intervals back to back.
  EXPECT_EQ(std::filesystem::file_size(fresh), 100u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2) << "no temporary left";
  // A target in a folder that does not exist fails.
  EXPECT_FALSE(b.SaveToFile(source, (dir / "missing" / "out.bin").string()));
  std::filesystem::remove_all(dir);
}
