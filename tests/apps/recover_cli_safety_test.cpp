// quorvin-recover used as an attacker or an unlucky user would: links planted in a shared target
// folder, a target on a mount of the card itself, damaged cards, signals, odd paths. The card is
// never written, nothing lands outside the folder, and nothing half-written keeps a final name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <thread>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/cards/mounted_card.h"
#include "../fixtures/media/media_fixtures.h"
#include "io/stream_source.h"
#include "recover_cli_fixture.h"

using namespace QuCliTest;
namespace fs = std::filesystem;

namespace {

// A FAT16 card (512-byte clusters) with two photos; the first lies in clusters 2, 3, ...
class TwoPhotoCard : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    card = std::make_unique<QuTest::TCard>(QuTest::TCard::Format("two", 8 * 1024, 16, 1));
    first = QuMedia::PlainJpeg(640, 480, 1);
    card->Put("DSC00001.JPG", first);
    card->Put("DSC00002.JPG", QuMedia::PlainJpeg(320, 240, 2));
    out = fs::path(card->Dir()) / "out";
  }
  std::string CardMd5() const { return Md5File(card->Path()); }
  std::unique_ptr<QuTest::TCard> card;
  QuTest::TBytes first;
  fs::path out;
};

QJsonObject ParseJson(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return doc.object();
}

std::vector<std::string> Temporaries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(".~", 0) == 0) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST_F(TwoPhotoCard, LinksPlantedInTheTargetFolderAreNeverFollowed) {
  fs::create_directories(out);
  const fs::path outside = fs::path(card->Dir()) / "outside";
  fs::create_symlink(outside / "a", out / ".~DSC00001.JPG.part");
  fs::create_symlink(outside / "b", out / "DSC00002.JPG");
  fs::create_symlink(outside / "c", out / ".~saved.img.part");
  TResult r = RunCli({"restore", card->Path(), "--to", out.string(), "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  TResult image = RunCli({"image", card->Path(), (out / "saved.img").string(), "-q"});
  ASSERT_EQ(image.Code, 0) << image.Err;
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(QuTest::ReadFileBytes((out / "DSC00001.JPG").string()), first);
  EXPECT_TRUE(fs::exists(out / "DSC000021.JPG")) << "a dangling link is a taken name";
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out / "DSC00002.JPG")));
  EXPECT_GT(fs::file_size(out / "saved.img"), fs::file_size(card->Path()));
}

TEST_F(TwoPhotoCard, ATargetOnAMountOfTheCardIsRefusedAndTheCardIsUntouched) {
  QuTest::TMountedCard m(card->Path());
  if (std::string why = m.MountFuse(); !why.empty()) GTEST_SKIP() << why;
  const std::string before = CardMd5();
  TResult r = RunCli({"restore", card->Path(), "--to", m.Point() + "/rescued", "-q"});
  EXPECT_EQ(r.Code, 4) << r.Err;
  EXPECT_NE(r.Err.find("lies on the card"), std::string::npos) << r.Err;
  TResult image = RunCli({"image", card->Path(), m.Point() + "/copy.img", "-q"});
  EXPECT_EQ(image.Code, 4) << image.Err;
  EXPECT_NE(image.Err.find("lies on the card"), std::string::npos) << image.Err;
  EXPECT_FALSE(fs::exists(m.Point() + "/rescued"));
  EXPECT_FALSE(fs::exists(m.Point() + "/copy.img"));
  EXPECT_EQ(CardMd5(), before);
}

// fusefat serving the card from its loop device: the daemon holds the device, not the image. Both
// the image and the device as source are refused before the target folder is made.
TEST_F(TwoPhotoCard, ATargetOnAFuseMountServedFromTheLoopDeviceIsRefused) {
  QuTest::TMountedCard m(card->Path());
  if (std::string why = m.MountFuseOnLoop(); !why.empty()) GTEST_SKIP() << why;
  const std::string before = CardMd5();
  for (const std::string& source : {card->Path(), m.Loop()}) {
    TResult r = RunCli({"restore", source, "--to", m.Point() + "/RESCUED", "-q"});
    EXPECT_EQ(r.Code, 4) << source << ": " << r.Err;
    EXPECT_NE(r.Err.find("lies on the card"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(m.Point() + "/RESCUED")) << source;
  }
  EXPECT_EQ(CardMd5(), before);
}

// FAT[3] = 2: the first photo's chain loops after two clusters. It comes back as far as it goes,
// under the ".incomplete" name, and the JSON says it is not complete.
TEST_F(TwoPhotoCard, ALoopingChainGivesAnIncompleteFile) {
  const QuTest::TBytes bytes = card->Bytes();
  const int64_t fat = int64_t(bytes[14] | bytes[15] << 8) * 512;
  card->Patch(fat + 2 * 3, {2, 0});
  TResult r = RunCli({"restore", card->Path(), "--to", out.string(), "--json", "-q"});
  EXPECT_EQ(r.Code, 0) << r.Err;
  const QJsonArray files = ParseJson(r.Out)["files"].toArray();
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(files[0].toObject()["name"].toString(), "DSC00001.JPG");
  EXPECT_FALSE(files[0].toObject()["complete"].toBool());
  EXPECT_TRUE(files[1].toObject()["complete"].toBool());
  const QuTest::TBytes got = QuTest::ReadFileBytes((out / "DSC00001.incomplete.JPG").string());
  EXPECT_EQ(got, QuTest::TBytes(first.begin(), first.begin() + 1024));
  EXPECT_FALSE(fs::exists(out / "DSC00001.JPG"));
}

TEST_F(TwoPhotoCard, ADamagedBootSectorIsADamagedCardNotAnEmptyOne) {
  struct Case {
    const char* what;
    int64_t at;
    QuTest::TBytes bytes;
  } cases[] = {{"bytes per sector 1", 11, {1, 0}},      {"sectors per cluster 0", 13, {0}},
               {"FAT size 0xFFFF", 22, {0xFF, 0xFF}},    {"no FATs", 16, {0}},
               {"no reserved sectors", 14, {0, 0}},      {"one sector in all", 19, {1, 0}}};
  const QuTest::TBytes image = card->Bytes();
  const QuTest::TBytes sound(image.begin(), image.begin() + 512);
  for (const Case& c : cases) {
    card->Patch(0, sound);
    card->Patch(c.at, c.bytes);
    TResult r = RunCli({"scan", card->Path(), "-q"});
    EXPECT_EQ(r.Code, 3) << c.what;
    EXPECT_NE(r.Err.find("file system is damaged"), std::string::npos) << c.what << ": " << r.Err;
  }
}

TEST_F(TwoPhotoCard, JsonIsValidForAnyPathAndPrintedWhenNothingIsFound) {
  const fs::path odd = fs::path(card->Dir()) / "caf\xe9";  // Latin-1, no UTF-8
  TResult r = RunCli({"restore", card->Path(), "--to", odd.string(), "--json", "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const QJsonObject doc = ParseJson(r.Out);
  EXPECT_TRUE(doc["folder"].toString().endsWith(QString::fromUtf8("caf\xEF\xBF\xBD")));
  EXPECT_TRUE(doc["folder_bytes"].toString().endsWith("636166e9")) << r.Out;
  EXPECT_TRUE(doc["files"].toArray()[0].toObject().contains("path_bytes"));

  const fs::path none = fs::path(card->Dir()) / "none";
  TResult empty = RunCli({"restore", card->Path(), "--to", none.string(), "--types", "video", "--json", "-q"});
  EXPECT_EQ(empty.Code, 1);
  EXPECT_EQ(ParseJson(empty.Out)["files"].toArray().size(), 0);
  EXPECT_FALSE(fs::exists(none)) << "the empty folder the run made is removed";
}

TEST_F(TwoPhotoCard, AnImageSizeBeyondTheSourceIsRefused) {
  TResult r = RunCli({"image", card->Path(), (out / "big.img").string(), "--size", "1G", "-q"});
  EXPECT_EQ(r.Code, 2) << r.Err;
  EXPECT_NE(r.Err.find("beyond the end"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(out / "big.img"));
}

// SIGTERM stops the restore like Ctrl-C (exit 143); a second signal ends it at once and still
// leaves no temporary file behind. Run in a child, since the second signal ends the process.
TEST_F(TwoPhotoCard, SignalsLeaveNoTemporaryFile) {
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    const fs::path to = out / std::to_string(count);
    fs::create_directories(to);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static int argc = 1;
      static char name[] = "apps_tests";
      static char* argv[] = {name, nullptr};
      if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
      // The card turns slow once the restore has begun a file.
      XCore::XSetCardReader([to](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
        if (!Temporaries(to).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ::pread(fd, buf, n, off);
      });
      TResult r = RunInProcess({"restore", card->Path(), "--to", to.string(), "-q"});
      ::_exit(r.Code);
    }
    // Wait for the first temporary file, then signal.
    for (int i = 0; i < 2000 && Temporaries(to).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(Temporaries(to).empty()) << "the restore never began a file";
    for (int k = 0; k < count; ++k) ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_TRUE(Temporaries(to).empty());
  }
}
