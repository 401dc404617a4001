// Imaging a failing card through the card-read seam: exact errno sequences per sector, short
// reads, a card that goes away, retries and resuming from the map; and the map's text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "apps/recover/card_imaging.h"
#include "apps/recover/rescue_map.h"

using namespace XRecover;
using TArea = TXRescueMap::TArea;

namespace {

std::vector<TArea> Areas(const TXRescueMap& m) { return m.AreasList(); }

TEST(RescueMap, MarkSplitsAndMergesAreas) {
  TXRescueMap m;
  m.Reset(4096);
  m.Mark(0, 1024, '+');
  m.Mark(1024, 512, '-');
  m.Mark(1536, 512, '+');
  m.Mark(3584, 512, '-');
  EXPECT_EQ(Areas(m), (std::vector<TArea>{{0, 1024, '+'}, {1024, 512, '-'}, {1536, 512, '+'}, {2048, 1536, '?'}, {3584, 512, '-'}}));
  m.Mark(1024, 512, '+');  // a retried sector read: three areas become one
  m.Mark(2048, 2048, '+');
  EXPECT_EQ(Areas(m), (std::vector<TArea>{{0, 4096, '+'}}));
  m.Mark(4000, 1000, '-');  // cut at the end
  EXPECT_EQ(m.Bytes('-'), 96);
  EXPECT_EQ(m.Size(), 4096);
}

TEST(RescueMap, TextReadsBackAndBadMapsAreRefused) {
  TXRescueMap m;
  m.Reset(1 << 20);
  m.Mark(0, 4096, '+');
  m.Mark(4096, 512, '-');
  m.CurrentPos = 4608;
  m.CurrentStatus = '?';
  const std::string text = m.Text({"Mapfile. Created by test"});
  EXPECT_EQ(text.rfind("# Mapfile. Created by test\n", 0), 0u);
  EXPECT_NE(text.find("0x00001000  0x00000200  -\n"), std::string::npos) << text;
  TXRescueMap back;
  std::string error;
  ASSERT_TRUE(back.Parse(text, error)) << error;
  EXPECT_EQ(Areas(back), Areas(m));
  EXPECT_EQ(back.CurrentPos, 4608);

  struct TCase {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "no status line"},
      {"0x0 ? 1\n0x0 0x200 +\n0x400 0x200 -\n", "without gaps"},
      {"0x0 ? 1\n0x0 0x200 x\n", "not an area"},
      {"0x0 ? 1\n0x0 0x0 +\n", "without gaps"},
      {"0x0 ? 1\n0x0 0xFFFFFFFFFFFFFFFFFF +\n", "not an area"},
      {"0x0 ? 1\n0x0 0x7FFFFFFFFFFFFFFF +\n0x7FFFFFFFFFFFFFFF 0x10 +\n", "without gaps"},
      {"junk\n", "not a status line"},
  };
  for (const auto& c : bad) {
    TXRescueMap r;
    std::string e;
    EXPECT_FALSE(r.Parse(c.text, e)) << c.text;
    EXPECT_NE(e.find(c.why), std::string::npos) << c.text << " -> " << e;
  }
}

// A card of random bytes in a file, read through a seam that fails as told.
class FailingCardSeam : public ::testing::Test {
protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("qu-imaging-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    bytes.resize(kSize);
    std::mt19937 rng(7);
    for (auto& b : bytes) b = uint8_t(rng());
    const std::string card = (dir / "card").string();
    int fd = ::open(card.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
    cardFd = ::open(card.c_str(), O_RDONLY);
    imageFd = ::open((dir / "image").string().c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
  }
  void TearDown() override {
    ::close(cardFd);
    ::close(imageFd);
    std::filesystem::remove_all(dir);
  }
  // EIO for any larger read touching a bad sector, and for its own reads until it failed as many
  // times as `bad` says (-1: always); short reads of at most shortMax bytes; ENODEV for reads
  // reaching past goneAfter.
  XCore::TXCardReader Reader() {
    return [this](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
      ++reads;
      if (goneAfter >= 0 && off + int64_t(n) > goneAfter) {
        errno = ENODEV;
        return -1;
      }
      for (int64_t s = off / 512; s <= (off + int64_t(n) - 1) / 512; ++s) {
        auto it = bad.find(s);
        if (it == bad.end()) continue;
        const int ownReads = n <= 512 ? singleReads[s]++ : 0;
        if (n > 512 || it->second < 0 || ownReads < it->second) {
          errno = EIO;
          return -1;
        }
      }
      if (shortMax > 0) n = std::min<size_t>(n, shortMax);
      return ::pread(fd, buf, n, off);
    };
  }
  std::vector<uint8_t> Image() {
    std::vector<uint8_t> b(kSize);
    EXPECT_EQ(::pread(imageFd, b.data(), b.size(), 0), ssize_t(b.size()));
    return b;
  }
  // Every byte of a good sector is the card's, every byte of a bad one zero.
  void ExpectImageHolds(const std::set<int64_t>& badSectors) {
    const auto img = Image();
    for (int64_t s = 0; s < kSize / 512; ++s) {
      const bool isBad = badSectors.count(s) > 0;
      const bool same = std::equal(img.begin() + s * 512, img.begin() + s * 512 + 512, bytes.begin() + s * 512);
      const bool zero = std::all_of(img.begin() + s * 512, img.begin() + s * 512 + 512, [](uint8_t b) { return b == 0; });
      ASSERT_TRUE(isBad ? zero : same) << "sector " << s;
    }
  }

  static constexpr int64_t kSize = 8 << 20;
  std::filesystem::path dir;
  std::vector<uint8_t> bytes;
  int cardFd = -1, imageFd = -1;
  std::map<int64_t, int> bad;  // sector -> reads of its own that fail before it answers (-1: never)
  std::map<int64_t, int> singleReads;
  size_t shortMax = 0;
  int64_t goneAfter = -1;
  int reads = 0;
};

TEST_F(FailingCardSeam, BadSectorsBecomeZerosAndTheMapNamesExactlyThem) {
  // Bad sectors alone, side by side, at a block's first and last sector and the card's last one;
  // one that answers on the retry; reads cut short everywhere.
  bad = {{3, -1}, {2047, -1}, {2048, -1}, {5000, -1}, {5001, -1}, {16383, -1}, {9000, 1}};
  shortMax = 100000;
  TXRescueMap map;
  map.Reset(kSize);
  TXDigest digest;
  TXCardImager imager(cardFd, imageFd, map);
  imager.Reader = Reader();
  imager.StreamDigest = &digest;
  ASSERT_EQ(imager.Run(), TXCardImager::TEnd::Done);
  const std::set<int64_t> stillBad = {3, 2047, 2048, 5000, 5001, 16383};
  ExpectImageHolds(stillBad);
  std::vector<TArea> expected;
  int64_t at = 0;
  for (int64_t s : stillBad) {
    if (s * 512 > at) expected.push_back({at, s * 512 - at, '+'});
    if (!expected.empty() && expected.back().Status == '-' && expected.back().Pos + expected.back().Size == s * 512)
      expected.back().Size += 512;
    else
      expected.push_back({s * 512, 512, '-'});
    at = s * 512 + 512;
  }
  EXPECT_EQ(Areas(map), expected);
  EXPECT_EQ(map.CurrentStatus, '+');
  // The retry changed bytes after they were hashed: the streamed hash no longer stands for the image.
  EXPECT_FALSE(imager.StreamDigestWhole());
  // Large reads where the card answers: far fewer reads than sectors.
  EXPECT_LT(reads, 1000);
}

TEST_F(FailingCardSeam, RetriesOnlyTheBadSectorsAsOftenAsAsked) {
  bad = {{100, 2}, {200, -1}};
  for (int retries : {0, 1, 2}) {
    TXRescueMap map;
    map.Reset(kSize);
    singleReads.clear();
    reads = 0;
    TXCardImager imager(cardFd, imageFd, map);
    imager.Reader = Reader();
    imager.Retries = retries;
    ASSERT_EQ(imager.Run(), TXCardImager::TEnd::Done);
    EXPECT_EQ(map.Bytes('-'), retries >= 2 ? 512 : 1024) << retries;
    EXPECT_EQ(singleReads[200], 1 + retries) << "sector 200 read on its own once per pass";
  }
}

TEST_F(FailingCardSeam, ACardThatGoesAwayLeavesAMapFromWhichTheCopyResumes) {
  bad = {{10, -1}};
  goneAfter = 5 << 20;
  TXRescueMap map;
  map.Reset(kSize);
  int saves = 0;
  {
    TXCardImager imager(cardFd, imageFd, map);
    imager.Reader = Reader();
    imager.SaveMap = [&] { ++saves; };
    EXPECT_EQ(imager.Run(), TXCardImager::TEnd::CardGone);
    EXPECT_EQ(imager.Errno(), ENODEV);
  }
  EXPECT_GE(saves, 1);
  EXPECT_EQ(map.CurrentPos, 5 << 20);
  EXPECT_EQ(map.Bytes('+'), (5 << 20) - 512);
  EXPECT_EQ(map.Bytes('?'), kSize - (5 << 20));
  // The card is back: only what is left is read, and the image is whole.
  goneAfter = -1;
  std::string error;
  TXRescueMap resumed;
  ASSERT_TRUE(resumed.Parse(map.Text({}), error)) << error;
  reads = 0;
  TXDigest digest;
  TXCardImager again(cardFd, imageFd, resumed);
  again.Reader = Reader();
  again.StreamDigest = &digest;
  ASSERT_EQ(again.Run(), TXCardImager::TEnd::Done);
  EXPECT_FALSE(again.StreamDigestWhole());  // a resumed image is hashed from the file
  ExpectImageHolds({10});
  EXPECT_EQ(reads, 3 + 1);  // the three 1 MiB blocks left, and the bad sector once more
  EXPECT_EQ(resumed.Bytes('?'), 0);
}

TEST_F(FailingCardSeam, AStopKeepsWhatWasWrittenAndAWholeCopyHashesAsItGoes) {
  TXRescueMap map;
  map.Reset(kSize);
  int blocks = 0;
  TXCardImager stopped(cardFd, imageFd, map);
  stopped.Reader = Reader();
  stopped.OnProgress = [&] { ++blocks; };
  stopped.Stopping = [&] { return blocks >= 2; };
  EXPECT_EQ(stopped.Run(), TXCardImager::TEnd::Stopped);
  EXPECT_EQ(map.Bytes('+'), 2 << 20);

  TXRescueMap whole;
  whole.Reset(kSize);
  TXDigest streamed;
  TXCardImager imager(cardFd, imageFd, whole);
  imager.Reader = Reader();
  imager.StreamDigest = &streamed;
  ASSERT_EQ(imager.Run(), TXCardImager::TEnd::Done);
  ASSERT_TRUE(imager.StreamDigestWhole());
  EXPECT_EQ(streamed.Hex(), DigestOfDescriptor(TDigestKind::Sha256, cardFd));
  // The known SHA-256 of "abc", so that the digest is the standard one.
  TXDigest abc;
  abc.Update("abc", 3);
  EXPECT_EQ(abc.Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
