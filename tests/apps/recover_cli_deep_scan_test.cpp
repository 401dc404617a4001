// quorvin-recover --deep on cards whose entries are gone (reformatted, or with zeroed folders and
// FAT): the files come back by their content, byte for byte and named by their date taken; what
// does not validate (random data, text, a JPEG cut short) is not reported, and nothing the
// directory passes found is reported twice.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/cards/exfat_card.h"
#include "../fixtures/media/media_fixtures.h"
#include "io/stream_source.h"
#include "recover_cli_fixture.h"

using namespace QuCliTest;
namespace fs = std::filesystem;

namespace {

struct TFound {
  std::string Name, How;
  QuTest::TBytes Bytes;  // read from the image by the reported runs
  size_t Pieces = 0;     // its runs that do not follow on from the one before
};

// The scan's files, each with the bytes its runs name in the image.
std::vector<TFound> ScanDeep(const std::string& image, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"scan", image, "--deep", "--json", "--progress", "none"};
  args.insert(args.end(), more.begin(), more.end());
  const TResult r = RunCli(args);
  EXPECT_TRUE(r.Code == 0 || r.Code == 1) << r.Err;
  const QuTest::TBytes card = QuTest::ReadFileBytes(image);
  std::vector<TFound> found;
  const QJsonObject j = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).object();
  for (const auto& f : j["files"].toArray()) {
    const QJsonObject o = f.toObject();
    TFound t{o["name"].toString().toStdString(), o["found"].toString().toStdString(), {}};
    int64_t end = -1;
    for (const auto& run : o["runs"].toArray()) {
      const int64_t at = run.toArray()[0].toInteger(), n = run.toArray()[1].toInteger();
      t.Pieces += at != end;
      end = at + n;
      if (at >= 0 && n >= 0 && size_t(at + n) <= card.size()) t.Bytes.insert(t.Bytes.end(), card.begin() + at, card.begin() + at + n);
    }
    EXPECT_EQ(t.Bytes.size(), size_t(o["size"].toInteger())) << t.Name;
    found.push_back(std::move(t));
  }
  return found;
}

std::map<std::string, QuTest::TBytes> Carved(const std::vector<TFound>& found) {
  std::map<std::string, QuTest::TBytes> m;
  for (const TFound& f : found)
    if (f.How == "carved") m[f.Name] = f.Bytes;
  return m;
}

// Zeroes the FAT(s) and the root folder of a FAT16 card: every entry and chain gone.
void ZeroTables(QuTest::TCard& card) {
  const QuTest::TBytes image = QuTest::ReadFileBytes(card.Path());
  const int bytesPerSector = image[11] | image[12] << 8, reserved = image[14] | image[15] << 8, fats = image[16];
  const int rootEntries = image[17] | image[18] << 8, fatSectors = image[22] | image[23] << 8;
  const int64_t from = int64_t(reserved) * bytesPerSector;
  const int64_t size = int64_t(fats) * fatSectors * bytesPerSector + int64_t(rootEntries) * 32;
  card.Patch(from, QuTest::TBytes(size_t(size), 0));
}

class DeepScan : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  }
};

TEST_F(DeepScan, FilesWithoutEntriesComeBackByteForByte) {
  QuMedia::CameraJpegOptions second;
  second.seed = 2;
  const QuTest::TBytes camera = QuMedia::CameraJpeg(1024, 768), sameMinute = QuMedia::CameraJpeg(800, 600, second);
  const QuTest::TBytes plain = QuMedia::PlainJpeg(640, 480, 3), movie = QuMedia::MakeMovie({});
  const QuTest::TBytes progressive = QuMedia::PlainJpeg(700, 500, 4, 85, true);
  for (const bool reformat : {true, false}) {
    SCOPED_TRACE(reformat ? "reformatted" : "tables zeroed");
    QuTest::TCard card = QuTest::TCard::Format("deep", 32 * 1024, 16, 4);
    card.Put("A.JPG", camera);
    card.Put("B.JPG", sameMinute);
    card.Put("C.MOV", movie);
    card.Put("D.JPG", plain);
    card.Put("E.JPG", progressive);
    if (reformat) card.Reformat(16, 4);
    else ZeroTables(card);
    const auto carved = Carved(ScanDeep(card.Path()));
    std::map<std::string, QuTest::TBytes> expected = {{"2024-05-17 14.03.22.jpg", camera},
                                                      {"2024-05-17 14.03.22 (2).jpg", sameMinute}};
    EXPECT_EQ(carved.size(), 5u);
    for (const auto& [name, bytes] : expected) EXPECT_TRUE(carved.count(name) && carved.at(name) == bytes) << name;
    for (const QuTest::TBytes* b : {&movie, &plain, &progressive})
      EXPECT_TRUE(std::any_of(carved.begin(), carved.end(), [b](const auto& c) { return c.second == *b; }));
  }
}

// mtools fills a freed hole first, so a file larger than the hole is written in two pieces with
// another file between them.
TEST_F(DeepScan, AJpegInTwoPiecesIsRebuilt) {
  const QuTest::TBytes between = QuMedia::PlainJpeg(400, 300, 21), split = QuMedia::CameraJpeg(900, 700);
  const QuTest::TBytes after = QuMedia::PlainJpeg(300, 200, 22);
  for (const int holeClusters : {1, 3}) {
    SCOPED_TRACE(holeClusters);
    QuTest::TCard card = QuTest::TCard::Format("pieces", 16 * 1024, 16, 4);
    card.Put("HOLE.BIN", QuTest::RandomBytes(size_t(holeClusters) * 2048, 20));
    card.Put("BETWEEN.JPG", between);
    card.Del("HOLE.BIN");
    card.Put("SPLIT.JPG", split);  // its first cluster(s) in the hole, the rest after BETWEEN
    card.Put("AFTER.JPG", after);
    card.Reformat(16, 4);
    const auto carved = Carved(ScanDeep(card.Path()));
    EXPECT_EQ(carved.size(), 3u);
    EXPECT_TRUE(carved.count("2024-05-17 14.03.22.jpg") && carved.at("2024-05-17 14.03.22.jpg") == split);
    for (const QuTest::TBytes* b : {&between, &after})
      EXPECT_TRUE(std::any_of(carved.begin(), carved.end(), [b](const auto& c) { return c.second == *b; }));
  }
}

// A small H.264 recording made by ffmpeg (with sound when asked), or none when ffmpeg is missing.
QuTest::TBytes FfmpegMovie(const fs::path& dir, bool faststart, bool sound) {
  const std::string out = (dir / (std::string("clip") + (faststart ? "-fast" : "") + (sound ? "-sound" : "") + ".mp4")).string();
  std::vector<std::string> args = {"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=320x240:rate=15,noise=alls=20:allf=t"};
  if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-c:a", "aac"});
  args.insert(args.end(), {"-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  if (faststart) args.insert(args.end(), {"-movflags", "+faststart"});
  args.push_back(out);
  return QuTest::RunTool(args) == 0 ? QuTest::ReadFileBytes(out) : QuTest::TBytes{};
}

// A movie written into a freed hole and on after the file that follows the hole: its movie box
// and sample tables (before or after the media data) place every chunk, so it is joined again.
TEST_F(DeepScan, AMovieInTwoPiecesIsRebuilt) {
  QuTest::TCard scratch = QuTest::TCard::Format("movies", 1024, 12, 1);
  const fs::path dir = fs::path(scratch.Path()).parent_path();
  QuMedia::MovieOptions fast;
  fast.moovFirst = true;
  fast.frames = 12;
  QuMedia::MovieOptions last = fast;
  last.moovFirst = false;
  last.mp4 = true;
  const std::vector<std::pair<std::string, QuTest::TBytes>> movies = {
      {"MJPEG, movie box last", QuMedia::MakeMovie(last)},
      {"MJPEG, movie box first", QuMedia::MakeMovie(fast)},
      {"H.264 by ffmpeg, movie box last, with sound", FfmpegMovie(dir, false, true)},
      {"H.264 by ffmpeg, movie box first", FfmpegMovie(dir, true, false)},
  };
  const QuTest::TBytes between = QuMedia::PlainJpeg(400, 300, 51), after = QuMedia::PlainJpeg(300, 200, 52);
  for (const auto& [what, movie] : movies) {
    SCOPED_TRACE(what);
    if (movie.empty()) {
      ADD_FAILURE() << "ffmpeg with libx264 is needed (scripts/setup installs it)";
      continue;
    }
    QuTest::TCard card = QuTest::TCard::Format("moviepieces", 16 * 1024, 16, 4);
    card.Put("HOLE.BIN", QuTest::RandomBytes(3 * 2048, 50));
    card.Put("BETWEEN.JPG", between);
    card.Del("HOLE.BIN");
    card.Put("CLIP.MP4", movie);  // its first three clusters in the hole, the rest after BETWEEN
    card.Put("AFTER.JPG", after);
    card.Reformat(16, 4);
    const std::vector<TFound> found = ScanDeep(card.Path());
    EXPECT_EQ(Carved(found).size(), 3u);
    const auto it = std::find_if(found.begin(), found.end(), [&](const TFound& f) { return f.Bytes == movie; });
    ASSERT_TRUE(it != found.end());
    EXPECT_EQ(it->How, "carved");
    EXPECT_EQ(it->Pieces, 2u);
    for (const QuTest::TBytes* b : {&between, &after})
      EXPECT_TRUE(std::any_of(found.begin(), found.end(), [b](const TFound& f) { return f.Bytes == *b; }));
  }
}

// The same on exFAT, written through the real driver: a reformat leaves no entry, and the files
// come back by their content, one in two pieces around a file written into a freed hole.
TEST(DeepScanExFat, ReformattedCardsFilesComeBackByteForByte) {
  const std::string missing = QuTest::ExFatToolsMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const QuTest::TBytes camera = QuMedia::CameraJpeg(1024, 768), movie = QuMedia::MakeMovie({});
  const QuTest::TBytes between = QuMedia::PlainJpeg(400, 300, 41), split = QuMedia::PlainJpeg(900, 700, 42);
  const QuTest::TBytes progressive = QuMedia::PlainJpeg(700, 500, 43, 85, true);
  QuTest::TExFatCard card = QuTest::TExFatCard::Format("deep", 32, 4096);
  {
    // In the root folder, which the format writes anew (a folder's old clusters would still
    // name the files).
    auto m = card.Mount();
    m.Put("Camera 0001.jpg", camera);
    m.Put("Clip 0002.mov", movie);
    m.Put("hole.bin", QuTest::RandomBytes(3 * 4096, 40));
    m.Put("Between 0003.jpg", between);
    m.Remove("hole.bin");
    m.Put("Split 0004.jpg", split);
    m.Put("Progressive 0005.jpg", progressive);
  }
  card.Reformat(4096);
  const std::vector<TFound> found = ScanDeep(card.Path());
  const auto carved = Carved(found);
  EXPECT_EQ(carved.size(), 5u);
  EXPECT_TRUE(carved.count("2024-05-17 14.03.22.jpg") && carved.at("2024-05-17 14.03.22.jpg") == camera);
  for (const QuTest::TBytes* b : {&movie, &between, &split, &progressive})
    EXPECT_TRUE(std::any_of(carved.begin(), carved.end(), [b](const auto& c) { return c.second == *b; }));
  const auto two = std::find_if(found.begin(), found.end(), [&](const TFound& f) { return f.Bytes == split; });
  EXPECT_TRUE(two != found.end() && two->Pieces == 2u);
}

TEST_F(DeepScan, RestoresTheCarvedFilesWhole) {
  const QuTest::TBytes camera = QuMedia::CameraJpeg(640, 480);
  QuTest::TCard card = QuTest::TCard::Format("restore", 16 * 1024, 16, 4);
  card.Put("A.JPG", camera);
  card.Reformat(16, 4);
  const fs::path to = fs::path(card.Path()).parent_path() / "out";
  const TResult r = RunCli({"restore", card.Path(), "--deep", "--to", to.string(), "--progress", "none"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(QuTest::ReadFileBytes((to / "2024-05-17 14.03.22.jpg").string()), camera);
}

TEST_F(DeepScan, FilesTheDirectoryPassesFoundAreNotRepeated) {
  QuTest::TCard card = QuTest::TCard::Format("dupes", 16 * 1024, 16, 4);
  card.Put("LIVE.JPG", QuMedia::PlainJpeg(320, 240, 5));
  card.Put("GONE.JPG", QuMedia::PlainJpeg(320, 240, 6));
  card.Del("GONE.JPG");
  const auto found = ScanDeep(card.Path());
  std::map<std::string, std::string> how;
  for (const TFound& f : found) how[f.Name] = f.How;
  EXPECT_EQ(how, (std::map<std::string, std::string>{{"LIVE.JPG", "live"}, {"!ONE.JPG", "deleted"}}));  // 8.3 names lose their first letter
}

// Nothing that does not validate is reported: on a reformatted card, and as a whole source.
TEST_F(DeepScan, DataThatDoesNotValidateGivesNothing) {
  const QuTest::TBytes jpeg = QuMedia::PlainJpeg(640, 480, 7);
  QuTest::TBytes cut(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
  QuTest::TBytes headerOnRandom = cut;
  const QuTest::TBytes noise = QuTest::RandomBytes(40000, 9);
  headerOnRandom.insert(headerOnRandom.end(), noise.begin(), noise.end());
  std::string text;
  while (text.size() < 30000) text += "Line of plain text, as in a README on the card.\n";
  QuMedia::MovieOptions movieLast;
  movieLast.frames = 8;
  const QuTest::TBytes movie = QuMedia::MakeMovie(movieLast);
  const size_t moovAt = QuTest::TBytes::size_type(std::search(movie.begin(), movie.end(), "moov", "moov" + 4) - movie.begin()) - 4;
  const QuTest::TBytes cutMovie(movie.begin(), movie.begin() + long(moovAt));
  QuTest::TBytes tornMovie = movie;  // its movie box's tracks overwritten by other data
  const QuTest::TBytes other = QuTest::RandomBytes(movie.size() - moovAt - 8 - 108, 13);
  std::copy(other.begin(), other.end(), tornMovie.begin() + long(moovAt + 8 + 108));
  const std::vector<std::pair<std::string, QuTest::TBytes>> junk = {
      {"RANDOM.BIN", QuTest::RandomBytes(50000, 8)},
      {"README.TXT", QuTest::TBytes(text.begin(), text.end())},
      {"CUT.JPG", cut},
      {"WRONG.JPG", headerOnRandom},  // a JPEG's first half, then other data
      {"CUT.MOV", cutMovie},          // its media data whole, its movie box gone
      {"TORN.MOV", tornMovie},        // the movie box's header and first child whole, then other data
  };
  QuTest::TCard card = QuTest::TCard::Format("junk", 16 * 1024, 16, 4);
  for (const auto& [name, bytes] : junk) card.Put(name, bytes);
  card.Reformat(16, 4);
  EXPECT_TRUE(Carved(ScanDeep(card.Path())).empty());

  // No file system at all: the whole source is searched in 512-byte steps.
  for (const bool zeros : {true, false}) {
    SCOPED_TRACE(zeros ? "zeros" : "random bytes");
    const fs::path image = fs::path(card.Path()).parent_path() / "blank.img";
    QuTest::WriteFileBytes(image.string(), zeros ? QuTest::TBytes(8 << 20, 0) : QuTest::RandomBytes(8 << 20, 10));
    const TResult r = RunCli({"scan", image.string(), "--deep", "--json", "--progress", "none"});
    EXPECT_EQ(r.Code, 1) << r.Err;  // nothing found
    EXPECT_NE(r.Err.find("deep scan searches the whole"), std::string::npos) << r.Err;
  }
}

TEST_F(DeepScan, ACardWithoutAFileSystemIsSearchedWhole) {
  const QuTest::TBytes jpeg = QuMedia::PlainJpeg(640, 480, 11);
  QuTest::TBytes image = QuTest::RandomBytes(4 << 20, 12);
  std::copy(jpeg.begin(), jpeg.end(), image.begin() + 512 * 1001);  // at a sector, not a cluster
  QuTest::TCard card = QuTest::TCard::Format("raw", 1024, 12, 1);
  QuTest::WriteFileBytes(card.Path(), image);
  const auto carved = Carved(ScanDeep(card.Path()));
  ASSERT_EQ(carved.size(), 1u);
  EXPECT_EQ(carved.begin()->first, "jpg at " + std::to_string(512 * 1001) + ".jpg");
  EXPECT_EQ(carved.begin()->second, jpeg);
}

// The sweep reads on a thread of its own; a card that goes away under it must end the scan with
// the error, not read as zeros to a "nothing found".
TEST_F(DeepScan, ACardPulledDuringTheSweepEndsWithCode3) {
  QuTest::TCard card = QuTest::TCard::Format("pulled", 16 * 1024, 16, 4);
  card.Put("A.JPG", QuMedia::PlainJpeg(640, 480, 30));
  card.Reformat(16, 4);
  // The scan thread reads the card's data area first (the lost-folder search); the card fails
  // for every other thread that reads there, as the sweep's thread does.
  static std::mutex lock;
  static std::optional<std::thread::id> scanThread;
  scanThread.reset();
  XCore::XSetCardReader([](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    if (off > (1 << 20) && off < (15 << 20)) {
      std::lock_guard<std::mutex> hold(lock);
      if (!scanThread) scanThread = std::this_thread::get_id();
      if (*scanThread != std::this_thread::get_id()) {
        errno = ENODEV;
        return -1;
      }
    }
    return ::pread(fd, buf, n, off);
  });
  const TResult r = RunInProcess({"scan", card.Path(), "--deep", "-q"});
  XCore::XSetCardReader({});
  EXPECT_EQ(r.Code, 3) << r.Err;
  EXPECT_NE(r.Err.find("the card went away during the scan"), std::string::npos) << r.Err;
}

TEST_F(DeepScan, DeepIsRefusedOutsideScanAndRestore) {
  const TResult r = RunCli({"devices", "--deep"});
  EXPECT_EQ(r.Code, 2);
  EXPECT_NE(r.Err.find("--deep"), std::string::npos);
}

}  // namespace
