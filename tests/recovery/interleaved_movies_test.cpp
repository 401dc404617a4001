// Recordings written in turns on a reformatted FAT card: each movie lies in many pieces with the
// other's (or other data) between them. The deep pass follows each movie's chunk offsets across
// the gaps and brings both back byte for byte; where the pieces cannot be told apart, or a movie
// box holds other data, it reports nothing rather than a wrong file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "fat_site_fixture.h"
#include "platform/stream.h"
#include "recovery/deep_scan.h"
#include "recovery/quicktime_pieces.h"

namespace fs = std::filesystem;
using QuTest::TBytes;

namespace {

constexpr int kClusterBytes = 2048;
constexpr int kPieceClusters = 3;  // each hole the recordings are written into
constexpr int64_t kPieceBytes = int64_t(kClusterBytes) * kPieceClusters;

struct TCarved {
  TBytes Bytes;
  int Pieces = 0;  // runs that do not follow on from the one before
};

// An H.264 clip by ffmpeg (noisy: frames larger than a hole), or none without ffmpeg.
TBytes Clip(const fs::path& dir, const std::string& name, int seconds, bool noisy, bool faststart) {
  const std::string out = (dir / name).string();
  std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   std::string("testsrc=size=320x240:rate=15") + (noisy ? ",noise=alls=30:allf=t" : ""),
                                   "-t", std::to_string(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p"};
  if (faststart) args.insert(args.end(), {"-movflags", "+faststart"});
  args.push_back(out);
  return QuTest::RunTool(args) == 0 ? QuTest::ReadFileBytes(out) : TBytes{};
}

// The shortest clip whose movie box (when it comes last) lies in one hole, or across two: the
// deep pass then finds its end a gap further on.
TBytes ClipWithItsMovieBox(const fs::path& dir, const std::string& name, bool faststart, bool acrossTwoHoles = false) {
  for (int seconds = 4; seconds < 16; ++seconds) {
    TBytes clip = Clip(dir, name, seconds, false, faststart);
    const auto moov = std::search(clip.begin(), clip.end(), "moov", "moov" + 4);
    if (clip.empty() || moov == clip.end()) return {};
    const int64_t from = (moov - clip.begin()) - 4, to = int64_t(clip.size());
    if (faststart || (from / kPieceBytes != (to - 1) / kPieceBytes) == acrossTwoHoles) return clip;
  }
  return {};
}

class InterleavedMovies : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    Scratch = fs::temp_directory_path() / ("qu_interleaved_" + std::to_string(::getpid()));
    fs::create_directories(Scratch);
  }
  void TearDown() override { fs::remove_all(Scratch); }

  // A card where a is written into every other hole of three clusters and b (when given) into
  // the holes between, as a camera writing two files at once leaves them; then reformatted.
  // Without b, the holes between keep the random data they had.
  QuTest::TCard WriteInTurns(const TBytes& a, const TBytes& b) {
    QuTest::TCard card = QuTest::TCard::Format("turns", 16 * 1024, 16, kClusterBytes / 512);
    const int holes = int(std::max(a.size(), b.size()) / size_t(kPieceBytes)) + 2;
    auto filler = [](int i) { return "F" + std::to_string(1000 + i) + ".DAT"; };
    for (int i = 0; i < 2 * holes; ++i) card.Put(filler(i), QuTest::RandomBytes(size_t(kPieceBytes), uint32_t(i)));
    for (int i = 0; i < 2 * holes; i += 2) card.Del(filler(i));
    card.Put("A.MP4", a);
    if (!b.empty()) {
      for (int i = 1; i < 2 * holes; i += 2) card.Del(filler(i));
      card.Put("B.MOV", b);
    }
    card.Reformat(16, kClusterBytes / 512);
    return card;
  }

  // The deep pass over the card's data area, its files read back by their runs.
  std::vector<TCarved> Sweep(const QuTest::TCard& card) {
    const TBytes image = QuTest::ReadFileBytes(card.Path());
    const int bytesPerSector = image[11] | image[12] << 8, reserved = image[14] | image[15] << 8, fats = image[16];
    const int rootEntries = image[17] | image[18] << 8, fatSectors = image[22] | image[23] << 8;
    const int64_t data = int64_t(reserved + fats * fatSectors) * bytesPerSector + int64_t(rootEntries) * 32;
    XPlatform::TBytesStream disk(image.data(), image.size());
    XCore::TXBlocks area;
    area.Add(data, (int64_t(image.size()) - data) / kClusterBytes * kClusterBytes);
    XDR::TXDRDeepScan sweep(disk, area, kClusterBytes);
    XDR::TXDRScanSettings settings;
    settings.Thumbnails = false;
    sweep.TakeSettings(settings);
    QuTest::TTestSite site;
    sweep.Run(site);
    std::vector<TCarved> found;
    for (int i = 0; i < site.Files.Count(); ++i) {
      TCarved c;
      int64_t end = -1;
      for (const XCore::TXBlock& r : site.Files.Item(i)->Blocks) {
        c.Pieces += r.Offset != end;
        end = r.Offset + r.Size;
        c.Bytes.insert(c.Bytes.end(), image.begin() + r.Offset, image.begin() + end);
      }
      found.push_back(std::move(c));
    }
    return found;
  }

  static const TCarved* Find(const std::vector<TCarved>& found, const TBytes& bytes) {
    const auto it = std::find_if(found.begin(), found.end(), [&](const TCarved& c) { return c.Bytes == bytes; });
    return it == found.end() ? nullptr : &*it;
  }

  fs::path Scratch;
};

TEST_F(InterleavedMovies, TwoRecordingsWrittenInTurnsComeBackWhole) {
  const struct {
    const char* What;
    bool Faststart, MovieBoxAcross;
  } cases[] = {
      {"movie box first", true, false},
      {"movie box last", false, false},
      {"movie box last, across two holes", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TBytes a = ClipWithItsMovieBox(Scratch, "a.mp4", c.Faststart, c.MovieBoxAcross);
    const TBytes b = ClipWithItsMovieBox(Scratch, "b.mov", c.Faststart, c.MovieBoxAcross);
    if (a.empty() || b.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
    const std::vector<TCarved> found = Sweep(WriteInTurns(a, b));
    EXPECT_EQ(found.size(), 2u);
    for (const TBytes* movie : {&a, &b}) {
      const TCarved* carved = Find(found, *movie);
      ASSERT_NE(carved, nullptr);
      EXPECT_GE(carved->Pieces, 3);
    }
  }
}

TEST_F(InterleavedMovies, AMovieBetweenRandomDataComesBackAloneAndWhole) {
  for (const bool across : {false, true}) {
    SCOPED_TRACE(across ? "movie box across two holes" : "movie box in one hole");
    const TBytes a = ClipWithItsMovieBox(Scratch, "a.mp4", false, across);
    if (a.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
    const std::vector<TCarved> found = Sweep(WriteInTurns(a, {}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Bytes, a);
    EXPECT_GE(found[0].Pieces, 3);
  }
}

// A movie box whose last part is other data (its end was written elsewhere, and overwritten):
// its first track still reads, but the movie is not whole.
TEST(MoviePieces, AMovieBoxThatHoldsOtherDataIsNotTaken) {
  const QuMedia::Bytes movie = QuMedia::MakeMovie({.frames = 6});
  const auto moovAt = std::search(movie.begin(), movie.end(), "moov", "moov" + 4) - movie.begin() - 4;
  QuMedia::Bytes torn = movie;
  const QuMedia::Bytes other = QuMedia::RandomBytes(700, 4);
  torn.insert(torn.end(), other.begin(), other.end());
  const uint32_t size = uint32_t(torn.size() - size_t(moovAt));
  for (int k = 0; k < 4; ++k) torn[size_t(moovAt + k)] = uint8_t(size >> (24 - 8 * k));
  for (const QuMedia::Bytes* bytes : {&movie, static_cast<const QuMedia::Bytes*>(&torn)}) {
    QuMedia::Bytes card = *bytes;
    card.resize((card.size() + 511) / 512 * 512 + 4096);
    XPlatform::TBytesStream disk(card.data(), card.size());
    XCore::TXBlocks runs;
    runs.Add(0, int64_t(card.size()));
    const XCore::TXBlocks file = XDR::XCarveMovie(disk, runs, 512, [](int64_t) { return false; }, {});
    EXPECT_EQ(file.TotalSize, bytes == &movie ? int64_t(movie.size()) : 0);
  }
}

// Frames larger than a hole: a break can lie on any of several clusters inside a frame, and
// nothing tells which. The first recording, placed, is claimed; the second is then whole in
// what is left.
TEST_F(InterleavedMovies, PiecesThatCannotBeToldApartGiveNothingUnlessTheOtherIsClaimed) {
  const TBytes plain = ClipWithItsMovieBox(Scratch, "a.mp4", false);
  const TBytes noisy = Clip(Scratch, "n.mov", 1, true, false), noisier = Clip(Scratch, "m.mov", 1, true, true);
  if (plain.empty() || noisy.empty() || noisier.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
  EXPECT_TRUE(Sweep(WriteInTurns(noisy, noisier)).empty());

  const std::vector<TCarved> found = Sweep(WriteInTurns(plain, noisy));
  EXPECT_EQ(found.size(), 2u);
  for (const TBytes* movie : {&plain, &noisy}) EXPECT_NE(Find(found, *movie), nullptr);
}

}  // namespace
