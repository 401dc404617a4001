// quorvin-recover image on a card that really fails: the card image is served through a small
// FUSE file system (failing_card_fs.py) that answers EIO for chosen sectors, cuts reads short and
// answers ENODEV past a point, read as a file and through a loop device over it. The image, its
// map (checked with GNU ddrescuelog), resuming, and scanning the image are checked.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/media/media_fixtures.h"
#include "recover_cli_fixture.h"

using namespace QuCliTest;
namespace fs = std::filesystem;

namespace {

// QU_TESTS_DIR is joined to the literal at compile time, giving the path of the script the mount
// runs.
const char* kFailingFs = QU_TESTS_DIR "/fixtures/cards/failing_card_fs.py";

// Gives the reason to skip, or an empty string when root, /dev/fuse, fusepy, ddrescuelog and the
// FAT tools are all there.
std::string Missing() {
  if (::geteuid() != 0 || ::access("/dev/fuse", F_OK) != 0) return "FUSE mounts need root and /dev/fuse";
  if (QuTest::RunTool({"/usr/bin/python3", "-c", "import fusepy"}) != 0) return "python3-fusepy is not installed";
  if (QuTest::RunTool({"ddrescuelog", "--version"}) != 0) return "ddrescuelog (gddrescue) is not installed";
  if (!QuTest::CardToolsPresent()) return "mkfs.fat and mtools are needed";
  return {};
}

QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

std::string Sha256(const QuTest::TBytes& b) {
  return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())),
                                  QCryptographicHash::Sha256).toHex().toStdString();
}

// The card, served by failing_card_fs.py from a mount point while the object lives.
class FailingCardMount {
public:
  // The config is written as {} before the fork, so the file system starts with no faults; the
  // constructor then waits up to 200 × 25 ms, about 5 s, for the card file to appear, and Up tells
  // whether it did.
  FailingCardMount(const fs::path& backing, const fs::path& dir) : FConfig(dir / "failing.json"), FMount(dir / "mnt") {
    fs::create_directories(FMount);
    Set("{}");
    FPid = ::fork();
    if (FPid == 0) {
      ::execl("/usr/bin/python3", "python3", kFailingFs, backing.c_str(), FConfig.c_str(), FMount.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 200 && !fs::exists(Card()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Lazy unmount detaches even if something still holds the mount; waitpid then reaps the python
  // child.
  ~FailingCardMount() {
    ::umount2(FMount.c_str(), MNT_DETACH);
    int status = 0;
    ::waitpid(FPid, &status, 0);
  }
  // The tests call this between runs on the live mount to change which faults the card shows.
  void Set(const std::string& json) { std::ofstream(FConfig) << json; }
  std::string Card() const { return (FMount / "card").string(); }
  bool Up() const { return fs::exists(Card()); }

private:
  fs::path FConfig, FMount;
  pid_t FPid = -1;
};

// Sectors listed as bad by ddrescuelog (the map is accepted only if it runs cleanly).
std::set<int64_t> BadSectorsOfMap(const std::string& map, int& code) {
  std::string out;
  code = QuTest::RunTool({"ddrescuelog", "-b512", "-l-", map}, false, &out);
  std::set<int64_t> s;
  std::istringstream in(out);
  for (int64_t n; in >> n;) s.insert(n);
  return s;
}

class FailingCardImage : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string missing = Missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    card = std::make_unique<QuTest::TCard>(QuTest::TCard::Format("failing", 16 * 1024, 16, 4));
    card->MkDir("DCIM");
    for (int i = 1; i <= 4; ++i) {
      QuTest::TBytes b = QuMedia::PlainJpeg(640, 480, i);
      card->Put("DCIM/PIC0000" + std::to_string(i) + ".JPG", b);
      photos["PIC0000" + std::to_string(i) + ".JPG"] = Sha256(b);
    }
    card->Del("DCIM/PIC00004.JPG");
    // A deleted file comes back with ! for its first character, so its checksum is moved to that
    // name.
    photos["!IC00004.JPG"] = photos["PIC00004.JPG"];
    photos.erase("PIC00004.JPG");
    dir = fs::path(card->Dir());
    // The card's bytes before any fault, against which every image is compared.
    original = QuTest::ReadFileBytes(card->Path());
    // A bad sector inside the second photo, a pair near the card's end, one at a 4 KiB page's end.
    TResult scan = RunCli({"scan", card->Path(), "--json", "-q"});
    ASSERT_EQ(scan.Code, 0) << scan.Err;
    for (const auto& f : Json(scan.Out)["files"].toArray()) {
      if (f.toObject()["name"].toString() != "PIC00002.JPG") continue;
      const auto run = f.toObject()["runs"].toArray()[0].toArray();
      damaged = "PIC00002.JPG";
      // The sector halfway into the photo's first run, which holds a byte offset and a length: a
      // run [1048576, 40960] gives (1048576 + 20480) / 512 = 2088.
      bad.insert((run[0].toInteger() + run[1].toInteger() / 2) / 512);
    }
    ASSERT_EQ(bad.size(), 1u);
    const int64_t last = int64_t(original.size()) / 512 - 1;
    bad.insert({last - 40, last - 39, last - 17});
    // The scan above read the card file directly; the mount starts only after it.
    mount = std::make_unique<FailingCardMount>(card->Path(), dir);
    ASSERT_TRUE(mount->Up()) << "the FUSE file system did not come up";
  }
  std::string BadJson() const {
    std::string s;
    for (int64_t b : bad) s += (s.empty() ? "" : ",") + std::to_string(b);
    return "[" + s + "]";
  }
  // Every readable byte is the card's; what is not is zeros; the areas tell which.
  void ExpectImage(const QuTest::TBytes& image, const std::set<int64_t>& zeros) {
    // Compares whole 512-byte sectors: one in zeros must be all zero, any other must equal the
    // card's, and the first mismatch stops with its sector number.
    ASSERT_EQ(image.size(), original.size());
    for (int64_t s = 0; s < int64_t(original.size()) / 512; ++s) {
      const auto at = image.begin() + s * 512;
      const auto from = original.begin() + s * 512;
      if (zeros.count(s))
        ASSERT_TRUE(std::all_of(at, at + 512, [](uint8_t b) { return b == 0; })) << "sector " << s;
      else
        ASSERT_TRUE(std::equal(at, at + 512, from)) << "sector " << s;
    }
  }

  std::unique_ptr<QuTest::TCard> card;
  std::unique_ptr<FailingCardMount> mount;
  std::map<std::string, std::string> photos;
  std::string damaged;
  std::set<int64_t> bad;
  QuTest::TBytes original;
  fs::path dir;
};

TEST_F(FailingCardImage, ImagesThroughBadSectorsWithAMapDdrescueAccepts) {
  // Reads are also cut short by the file system, so the imager has to keep going after short
  // reads.
  mount->Set("{\"bad\": " + BadJson() + ", \"short\": 70000}");
  const fs::path img = dir / "out" / "card.img";
  fs::create_directories(img.parent_path());
  TResult r = RunCli({"image", mount->Card(), img.string(), "--no-trailer", "--json", "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const QuTest::TBytes image = QuTest::ReadFileBytes(img.string());
  ExpectImage(image, bad);
  int code = -1;
  // The map must list exactly the bad sectors, and ddrescuelog must read it without error.
  EXPECT_EQ(BadSectorsOfMap(img.string() + ".map", code), bad);
  EXPECT_EQ(code, 0);
  const QJsonObject j = Json(r.Out);
  EXPECT_EQ(j["format"].toString(), "quorvin-image/1");
  // Four bad sectors make 4 × 512 = 2048 unreadable bytes.
  EXPECT_EQ(j["unreadable_bytes"].toInteger(), int64_t(bad.size()) * 512);
  EXPECT_EQ(j["image_sha256"].toString().toStdString(), Sha256(image));
  EXPECT_TRUE(j["card_sha256"].isNull()) << "the card was not read whole";

  // The image scans; every photo outside the bad areas comes back whole.
  TResult restore = RunCli({"restore", img.string(), "--to", (dir / "rescued").string(), "-q"});
  EXPECT_EQ(restore.Code, 0) << restore.Err;
  for (const auto& [name, sum] : photos) {
    if (name == damaged) continue;
    EXPECT_EQ(Sha256(QuTest::ReadFileBytes((dir / "rescued" / name).string())), sum) << name;
  }
}

TEST_F(FailingCardImage, APulledCardKeepsWhatWasReadAndResumeCompletesIt) {
  // Reads past the card's middle fail as though the card were pulled.
  mount->Set("{\"bad\": " + BadJson() + ", \"gone_after\": " + std::to_string(original.size() / 2) + "}");
  const fs::path img = dir / "card.img";
  TResult gone = RunCli({"image", mount->Card(), img.string(), "-q"});
  // Exit 3 with the image kept under its .incomplete name; the map below must still show untried
  // areas with the ? status.
  EXPECT_EQ(gone.Code, 3) << gone.Err;
  EXPECT_NE(gone.Err.find("went away"), std::string::npos) << gone.Err;
  EXPECT_FALSE(fs::exists(img)) << "an incomplete image never carries the final name";
  ASSERT_TRUE(fs::exists(img.string() + ".incomplete"));
  std::string status;
  ASSERT_EQ(QuTest::RunTool({"ddrescuelog", "-b512", "-t", img.string() + ".map"}, false, &status), 0);
  std::ifstream mapText(img.string() + ".map");
  const std::string mapAll((std::istreambuf_iterator<char>(mapText)), {});
  EXPECT_NE(mapAll.find("  ?\n"), std::string::npos) << mapAll;

  // Without --resume a second run must not start over on the map and partial image; it exits 4.
  TResult again = RunCli({"image", mount->Card(), img.string(), "-q"});
  EXPECT_EQ(again.Code, 4) << "a second run must not start over: " << again.Err;
  mount->Set("{\"bad\": " + BadJson() + "}");
  // With the card back but its bad sectors still failing, --resume continues from the map.
  TResult resumed = RunCli({"image", mount->Card(), img.string(), "--resume", "--retries", "2", "--json", "-q"});
  ASSERT_EQ(resumed.Code, 0) << resumed.Err;
  EXPECT_FALSE(fs::exists(img.string() + ".incomplete"));
  QuTest::TBytes image = QuTest::ReadFileBytes(img.string());
  // Without --no-trailer the finished image is longer than the card: a trailer starting <xml>
  // follows the card's bytes, and image_sha256 covers it too.
  ASSERT_GT(image.size(), original.size());
  const std::string trailer(image.begin() + long(original.size()), image.end());
  EXPECT_EQ(trailer.rfind("<xml>", 0), 0u) << "the default image keeps its information trailer";
  EXPECT_EQ(Json(resumed.Out)["image_sha256"].toString().toStdString(), Sha256(image));
  // The trailer is cut off before the sectors are compared.
  image.resize(original.size());
  ExpectImage(image, bad);
  int code = -1;
  EXPECT_EQ(BadSectorsOfMap(img.string() + ".map", code), bad);
  TResult scan = RunCli({"scan", img.string(), "-q"});
  EXPECT_EQ(scan.Code, 0) << scan.Err;
}

TEST_F(FailingCardImage, ALoopDeviceOverTheFailingCardIsImagedToo) {
  mount->Set("{\"bad\": " + BadJson() + "}");
  std::string loop;
  // -r attaches read-only and --show prints the device name, whose trailing newline is stripped
  // next.
  if (QuTest::RunTool({"losetup", "-f", "--show", "-r", mount->Card()}, false, &loop) != 0) GTEST_SKIP() << "no loop device";
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  const fs::path img = dir / "loop.img";
  TResult r = RunCli({"image", loop, img.string(), "--no-trailer", "-q"});
  // The loop device is detached before the assertion, so a failing run does not leave it attached.
  QuTest::RunTool({"losetup", "-d", loop});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The kernel reads a loop device in pages: a bad sector takes its 4 KiB page with it.
  int code = -1;
  const std::set<int64_t> mapped = BadSectorsOfMap(img.string() + ".map", code);
  EXPECT_EQ(code, 0);
  for (int64_t b : bad) EXPECT_TRUE(mapped.count(b)) << b;
  // Any extra sector must share an 8-sector page with a bad one: bad sector 2088 is in page 2088 /
  // 8 = 261, so any of sectors 2088 to 2095 is accepted.
  for (int64_t m : mapped) EXPECT_TRUE(bad.count(m) || std::any_of(bad.begin(), bad.end(), [&](int64_t b) { return b / 8 == m / 8; })) << m;
  // The image must be zeros exactly where the map says, so what the map names is also what the
  // image left blank.
  ExpectImage(QuTest::ReadFileBytes(img.string()), mapped);
}

}  // namespace
