// Deleted files whose structure holds but whose data is not where the structure says: a movie's
// chunks and a raw's JPEG data. On a card where two deleted files were written in interleaved
// pieces, the free clusters from one's first on hold the other's pieces too; such a file is
// restored under a name that says it is incomplete, never as a good file with wrong bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "engine_fixture.h"
#include "recogniser_test_helpers.h"
#include "recovery/quicktime_recogniser.h"

using QuMedia::Bytes;
namespace fs = std::filesystem;

namespace {

// A camera-like movie, H.264 with PCM sound in interleaved chunks, its movie box first so that
// one 4 KiB cluster holds every box header; empty when ffmpeg cannot make it.
Bytes MakeMovie(const fs::path& dir, const char* name, int seconds) {
  const std::string out = (dir / name).string(), d = std::to_string(seconds);
  if (QuTest::RunTool({"ffmpeg", "-f", "lavfi", "-i", "testsrc=s=320x240:d=" + d, "-f", "lavfi", "-i", "sine=d=" + d, "-c:v",
                       "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-movflags", "+faststart", "-f", "mov", "-y",
                       out}) != 0)
    return {};
  return QuTest::ReadFileBytes(out);
}

class MisplacedData : public ::testing::Test {
protected:
  fs::path Dir;
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("qu_misplaced_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
};

}  // namespace

TEST_F(MisplacedData, MovieChunksMustBeginSamplesInsideTheMediaData) {
  const Bytes movie = MakeMovie(Dir, "m.mov", 2);
  if (movie.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
  XDR::TXDRScanFormatMOV mov;
  EXPECT_EQ(QuRecognisers::EndOf(mov, movie), int64_t(movie.size()) - 1);
  EXPECT_FALSE(mov.DataMisplaced);
  // The media data after the first 4 KiB replaced by other bytes: the boxes still hold.
  Bytes moved = movie;
  const Bytes other = QuMedia::RandomBytes(movie.size() - 4096, 8);
  std::copy(other.begin(), other.end(), moved.begin() + 4096);
  EXPECT_EQ(QuRecognisers::EndOf(mov, moved), int64_t(movie.size()) - 1);
  EXPECT_TRUE(mov.DataMisplaced);
}

TEST_F(MisplacedData, InterleavedDeletedMovieAndRawAreNeverRestoredAsGood) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  const Bytes movie = MakeMovie(Dir, "a.mov", 2), intactMovie = MakeMovie(Dir, "c.mov", 1);
  if (movie.empty()) GTEST_SKIP() << "ffmpeg with libx264 is needed";
  const Bytes raw = QuMedia::MakeRaw({.layout = QuMedia::RawLayout::CR2}).bytes;
  const Bytes intactRaw = QuMedia::MakeRaw({.layout = QuMedia::RawLayout::CR2, .seed = 9}).bytes;
  const int fillers = 160;  // one cluster each
  ASSERT_LT(movie.size(), fillers / 2 * 4096u);
  ASSERT_LT(raw.size(), fillers / 2 * 4096u);

  QuTest::TCard card = QuTest::TCard::Format("interleaved", 32 * 1024, 16, 8);  // 4 KiB clusters
  card.LongNames = true;
  card.MkDir("DCIM");
  card.MkDir("FILL");
  // Intact ones first, each in clusters of its own in a row.
  card.Put("DCIM/Intact clip.mov", intactMovie);
  card.Put("DCIM/Intact photo.cr2", intactRaw);
  // One-cluster fillers; the movie takes the even holes, then the raw the odd ones.
  auto filler = [](int i) { return "FILL/F" + std::to_string(1000 + i) + ".DAT"; };
  for (int i = 0; i < fillers; ++i) card.Put(filler(i), QuMedia::RandomBytes(4096, uint64_t(i)));
  for (int i = 0; i < fillers; i += 2) card.Del(filler(i));
  card.Put("DCIM/Interleaved clip.mov", movie);
  for (int i = 1; i < fillers; i += 2) card.Del(filler(i));
  card.Put("DCIM/Interleaved photo.cr2", raw);
  for (const char* name : {"Intact clip.mov", "Intact photo.cr2", "Interleaved clip.mov", "Interleaved photo.cr2"})
    card.Del(std::string("DCIM/") + name);

  QuEngineTest::TEngineHarness h;
  ASSERT_TRUE(h.Scan(card.Path()));
  const fs::path out = Dir / "restored";
  ASSERT_TRUE(h.Restore(out.string() + "/"));
  std::map<std::string, Bytes> back = QuTest::ReadFolderFiles(out.string());
  EXPECT_TRUE(back["Intact clip.mov"] == intactMovie);
  EXPECT_TRUE(back["Intact photo.cr2"] == intactRaw);
  for (const char* name : {"Interleaved clip", "Interleaved photo"}) {
    SCOPED_TRACE(name);
    const std::string ext = std::string(name).find("clip") != std::string::npos ? ".mov" : ".cr2";
    EXPECT_EQ(back.count(name + ext), 0u) << "restored as a good file";
    EXPECT_EQ(back.count(name + (".incomplete" + ext)), 1u);
  }
}
