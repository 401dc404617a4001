// A deleted JPEG or movie that was written around another file: the free clusters from its first
// on hold that file's data in the middle. Its pieces are found from its entry and it comes back
// whole under its own name; when two continuations fit equally it stays incomplete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/cards/exfat_card.h"
#include "../fixtures/media/media_fixtures.h"
#include "engine_fixture.h"

using QuTest::TBytes;
namespace fs = std::filesystem;

namespace {

// Where cluster c of a FAT16 or FAT32 image lies.
int64_t ClusterOffset(const TBytes& image, uint32_t c) {
  const uint8_t* b = image.data();
  const int64_t sector = b[11] | b[12] << 8, reserved = b[14] | b[15] << 8, fats = b[16];
  const int64_t rootBytes = int64_t(b[17] | b[18] << 8) * 32;
  int64_t fatSectors = b[22] | b[23] << 8;
  if (fatSectors == 0) fatSectors = int64_t(b[36] | b[37] << 8 | b[38] << 16 | uint32_t(b[39]) << 24);
  const int64_t data = (reserved + fats * fatSectors) * sector + (rootBytes + sector - 1) / sector * sector;
  return data + (int64_t(c) - 2) * b[13] * sector;
}

// The runs of a file's chain as mshowfat prints them: "<5-8><12-20>".
std::vector<std::pair<uint32_t, uint32_t>> Chain(const QuTest::TCard& card, const std::string& path) {
  std::string out;
  QuTest::RunTool({"mshowfat", "-i", card.Path(), "::" + path}, true, &out);
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    const uint32_t from = uint32_t(std::stoul(out.substr(at + 1)));
    const size_t dash = out.find_first_of("->", at + 1);
    runs.emplace_back(from, out[dash] == '-' ? uint32_t(std::stoul(out.substr(dash + 1))) : from);
  }
  return runs;
}

// A camera-like movie with its movie box first; empty when ffmpeg cannot make it.
TBytes MakeMovie(const std::string& dir) {
  const std::string out = dir + "/clip.mov";
  if (QuTest::RunTool({"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=320x240:d=2", "-f", "lavfi", "-i", "sine=d=2", "-c:v",
                       "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-movflags", "+faststart", "-f", "mov", "-y",
                       out}) != 0)
    return {};
  return QuTest::ReadFileBytes(out);
}

enum class TGap { Claimed, Unclaimed, UnclaimedTwoTails, UnclaimedTailOverwritten };

struct TCase {
  const char* Name;
  bool Movie;
  int FatBits, SizeKiB, SectorsPerCluster;
  TGap Gap;
  bool Whole;  // comes back whole under its name; else under its incomplete name
};

// Scans and restores the card: the file comes back whole under its name with its pieces joined,
// or (whole false) under its incomplete name only.
void ExpectRestored(const std::string& image, const std::string& dir, const std::string& name,
                    const std::string& incomplete, const TBytes& file, bool whole) {
  QuEngineTest::TEngineHarness h;
  ASSERT_TRUE(h.Scan(image));
  const fs::path out = fs::path(dir) / "restored";
  ASSERT_TRUE(h.Restore(out.string() + "/"));
  std::map<std::string, TBytes> back = QuTest::ReadFolderFiles(out.string());
  EXPECT_EQ(back.count(name), whole ? 1u : 0u);
  EXPECT_EQ(back.count(incomplete), whole ? 0u : 1u);
  if (whole) {
    EXPECT_TRUE(back[name] == file) << "restored with other bytes";
  }
  int seen = 0;
  for (int i = 0; i < h.Files()->Count(); ++i) {
    const XDR::TXDRFileItem* f = h.Files()->Item(i);
    if (f->FileName != name) continue;
    ++seen;
    EXPECT_EQ(f->PiecesJoined, whole);
    EXPECT_EQ(f->Incomplete, !whole);
    if (whole) {
      EXPECT_EQ(f->Blocks.Count(), 2);
    }
  }
  EXPECT_EQ(seen, 1);
}

class DeletedPieces : public ::testing::TestWithParam<TCase> {};

TEST_P(DeletedPieces, WrittenAroundAnotherFile) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  const TCase& t = GetParam();
  QuTest::TCard card = QuTest::TCard::Format("pieces", t.SizeKiB, t.FatBits, t.SectorsPerCluster);
  const TBytes file = t.Movie ? MakeMovie(card.Dir()) : QuMedia::PlainJpeg(800, 600, 7);
  if (file.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
  const std::string name = t.Movie ? "Clip in pieces.mov" : "Photo in pieces.jpg";
  const std::string incomplete = t.Movie ? "Clip in pieces.incomplete.mov" : "Photo in pieces.incomplete.jpg";
  const int64_t cb = 512 * t.SectorsPerCluster;
  const int64_t holeClusters = int64_t(file.size()) / cb / 3;
  card.Put("FIRST.DAT", QuTest::RandomBytes(size_t(3 * cb), 1));
  card.Put("HOLE.DAT", QuTest::RandomBytes(size_t(holeClusters * cb), 2));
  card.Put("GAP.DAT", QuTest::RandomBytes(size_t(5 * cb), 3));
  card.Del("HOLE.DAT");
  if (t.FatBits == 32) {
    // mtools goes on after the last cluster it took, as the FAT32 hint says: from the start.
    const TBytes boot = card.Bytes();
    card.Patch(int64_t(boot[48] | boot[49] << 8) * 512 + 492, {0xFF, 0xFF, 0xFF, 0xFF});
  }
  card.LongNames = true;  // its first letter comes back with the deleted entry
  card.Put(name, file);
  const auto chain = Chain(card, name);
  ASSERT_EQ(chain.size(), 2u) << "the file was meant to lie in two pieces";
  card.Del(name);
  card.Del("GAP.DAT");

  TBytes image = card.Bytes();
  if (t.Gap != TGap::Claimed) {
    // The gap's entry names no cluster any more: nothing claims its data.
    const TBytes name = {0xE5, 'A', 'P', ' ', ' ', ' ', ' ', ' ', 'D', 'A', 'T'};
    const auto at = std::search(image.begin(), image.end(), name.begin(), name.end());
    ASSERT_NE(at, image.end());
    const int64_t entry = at - image.begin();
    card.Patch(entry + 20, {0, 0});
    card.Patch(entry + 26, {0, 0, 0, 0, 0, 0});
  }
  if (t.Gap == TGap::UnclaimedTailOverwritten)
    card.Patch(ClusterOffset(image, chain[1].first), QuTest::RandomBytes(file.size() - size_t(holeClusters * cb), 4));
  if (t.Gap == TGap::UnclaimedTwoTails) {
    // The second piece again, a little further on in free space.
    const TBytes tail(file.begin() + holeClusters * cb, file.end());
    card.Patch(ClusterOffset(image, chain[1].second + 3), tail);
  }

  ExpectRestored(card.Path(), card.Dir(), name, incomplete, file, t.Whole);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, DeletedPieces,
    ::testing::Values(TCase{"Fat16GapOfADeletedFile", false, 16, 32 * 1024, 8, TGap::Claimed, true},
                      TCase{"Fat16GapNobodyClaims", false, 16, 32 * 1024, 8, TGap::Unclaimed, true},
                      TCase{"Fat16TwoTailsFit", false, 16, 32 * 1024, 8, TGap::UnclaimedTwoTails, false},
                      TCase{"Fat16TailOverwritten", false, 16, 32 * 1024, 8, TGap::UnclaimedTailOverwritten, false},
                      TCase{"Fat32GapNobodyClaims", false, 32, 48 * 1024, 1, TGap::Unclaimed, true},
                      TCase{"Fat32TwoTailsFit", false, 32, 48 * 1024, 1, TGap::UnclaimedTwoTails, false},
                      TCase{"Fat16MovieGapNobodyClaims", true, 16, 32 * 1024, 8, TGap::Unclaimed, true}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TExFatCase {
  const char* Name;
  TGap Gap;
  bool Whole;
};

class ExFatDeletedPieces : public ::testing::TestWithParam<TExFatCase> {};

// exfat-fuse writes the photo's second half after another file and, deleting it, frees its chain:
// only the entry's first cluster and size are left.
TEST_P(ExFatDeletedPieces, WrittenAroundAnotherFile) {
  if (const std::string missing = QuTest::ExFatToolsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const TExFatCase& t = GetParam();
  const int64_t cb = 4096;
  QuTest::TExFatCard card = QuTest::TExFatCard::Format("pieces", 32, int(cb));
  const TBytes file = QuMedia::PlainJpeg(800, 600, 7);
  const std::string name = "Photo in pieces.jpg", incomplete = "Photo in pieces.incomplete.jpg";
  const size_t head = size_t(int64_t(file.size()) / cb / 3 * cb);
  const TBytes tail(file.begin() + ptrdiff_t(head), file.end());
  {
    auto m = card.Mount();
    m.Put(name, TBytes(file.begin(), file.begin() + ptrdiff_t(head)));
    m.Put("GAP.DAT", QuTest::RandomBytes(size_t(5 * cb), 3));
    m.Append(name, tail);
  }
  const auto offsetOf = [](const TBytes& image, const TBytes& bytes) {
    return std::search(image.begin(), image.end(), bytes.begin(), bytes.begin() + 64) - image.begin();
  };
  TBytes image = card.Bytes();
  const int64_t tailAt = offsetOf(image, tail), headAt = offsetOf(image, file);
  ASSERT_LT(tailAt, int64_t(image.size()));
  ASSERT_NE(tailAt - headAt, int64_t(head)) << "the file was meant to lie in two pieces";
  {
    auto m = card.Mount();
    m.Remove(name);
    m.Remove("GAP.DAT");
  }
  if (t.Gap != TGap::Claimed) {
    // The gap's entry set is gone: nothing claims its data.
    const TBytes gapName = {0x41, 0, 'G', 0, 'A', 0, 'P', 0, '.', 0, 'D', 0, 'A', 0, 'T', 0};
    image = card.Bytes();
    const auto at = std::search(image.begin(), image.end(), gapName.begin(), gapName.end());
    ASSERT_NE(at, image.end());
    card.Patch(at - image.begin() - 64, TBytes(96, 0));
  }
  if (t.Gap == TGap::UnclaimedTwoTails) {
    const int64_t tailClusters = (int64_t(tail.size()) + cb - 1) / cb;
    card.Patch(tailAt + (tailClusters + 3) * cb, tail);
  }
  ExpectRestored(card.Path(), card.Dir(), name, incomplete, file, t.Whole);
}

INSTANTIATE_TEST_SUITE_P(Cards, ExFatDeletedPieces,
                         ::testing::Values(TExFatCase{"GapOfADeletedFile", TGap::Claimed, true},
                                           TExFatCase{"GapNobodyClaims", TGap::Unclaimed, true},
                                           TExFatCase{"TwoTailsFit", TGap::UnclaimedTwoTails, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
