// quorvin-recover and the card's folders: each found file names the folder it was in, --keep-folders
// rebuilds them under the target without ever leaving it or writing through a planted link, a
// repeated restore skips what is there; plus the deleted files left out for an unclear start, and
// the code page the short names are read in.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <fstream>
#include <regex>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/cards/exfat_card.h"
#include "../fixtures/cards/windows_deleted.h"
#include "../fixtures/media/media_fixtures.h"
#include "io/exfat_entries.h"
#include "recover_cli_fixture.h"

using namespace QuCliTest;
namespace fs = std::filesystem;

namespace {

// Parses a run's JSON output; text that does not parse gives an empty object, so a failed run
// shows up as missing keys rather than a crash.
QJsonObject JsonOf(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

// Every regular file under dir (the reports left out), by its path relative to dir, with its md5.
std::map<std::string, std::string> TreeMd5(const fs::path& dir) {
  // Walks dir recursively, so files inside rebuilt folders count, and skips names starting with
  // quorvin-report at any depth. Keys are relative paths such as DCIM/100CAMER/DSC00001.JPG,
  // matching the keys of FolderCard::expected.
  std::map<std::string, std::string> m;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().rfind("quorvin-report", 0) != 0)
      m[fs::relative(e.path(), dir).string()] = Md5File(e.path());
  return m;
}

// Overwrites the first occurrence of what in the image with with (same length).
bool PatchBytes(QuTest::TCardImage& card, const std::string& what, const std::string& with) {
  // Searches a copy of the whole image and patches only the first match, at its byte offset. Patch
  // writes with.size() bytes there, so equal lengths leave the bytes around the match unchanged.
  // Returns false when what is not found, so callers can assert the patch landed.
  const QuTest::TBytes bytes = card.Bytes();
  const auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
  if (at == bytes.end()) return false;
  card.Patch(at - bytes.begin(), QuTest::TBytes(with.begin(), with.end()));
  return true;
}

// Nested folders with live and deleted photos, and a photo in the root.
class FolderCard : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    card = std::make_unique<QuTest::TCard>(QuTest::TCard::Format("folders", 16 * 1024, 16, 4));
    // Parents are listed before their children, so each MkDir finds its parent already made.
    for (const char* d : {"DCIM", "DCIM/100CAMER", "DCIM/100CAMER/BURST", "DCIM/101CAMER", "DCIM/102CAMER"}) card->MkDir(d);
    // Each seed gives a photo of a different width and content, so every expected md5 differs and
    // a file restored into the wrong place cannot match. restoredAs is the key under
    // --keep-folders: a deleted entry loses its first character, which comes back as !.
    auto put = [&](const std::string& path, const std::string& restoredAs, int seed) {
      QuTest::TBytes b = QuMedia::PlainJpeg(320 + 16 * seed, 240, uint64_t(seed));
      card->Put(path, b);
      expected[restoredAs] = Md5Of(b);
    };
    put("ROOT0001.JPG", "ROOT0001.JPG", 1);
    put("DCIM/100CAMER/DSC00001.JPG", "DCIM/100CAMER/DSC00001.JPG", 2);
    put("DCIM/100CAMER/DSC00002.JPG", "DCIM/100CAMER/!SC00002.JPG", 3);
    put("DCIM/100CAMER/BURST/DSC00003.JPG", "DCIM/100CAMER/BURST/!SC00003.JPG", 4);
    put("DCIM/101CAMER/DSC00001.JPG", "DCIM/101CAMER/DSC00001.JPG", 5);
    // A deleted folder: found again as a lost one, its place told by its deleted entry.
    put("DCIM/102CAMER/DSC00201.JPG", "DCIM/!02CAMER/!SC00201.JPG", 6);
    // Deleting only after every Put leaves the data in place; the deleted entries stay in their
    // folders, so the !-names still belong to 100CAMER and BURST.
    card->Del("DCIM/100CAMER/DSC00002.JPG");
    card->Del("DCIM/100CAMER/BURST/DSC00003.JPG");
    card->DelTree("DCIM/102CAMER");
    out = fs::path(card->Dir()) / "restored";
  }
  std::unique_ptr<QuTest::TCard> card;
  std::map<std::string, std::string> expected;  // by the path the file gets under --keep-folders
  fs::path out;
};

}  // namespace

TEST_F(FolderCard, KeepFoldersRebuildsTheCardsFoldersAndARepeatSkipsWhatIsThere) {
  const QJsonObject scan = JsonOf(RunCli({"scan", card->Path(), "--json", "-q"}).Out);
  std::map<std::string, std::string> folders;
  for (const auto& v : scan["files"].toArray())
    folders[v.toObject()["name"].toString().toStdString()] += v.toObject()["folder"].toString().toStdString() + ";";
  EXPECT_EQ(folders, (std::map<std::string, std::string>{{"ROOT0001.JPG", "/;"},
                                                         {"DSC00001.JPG", "/DCIM/100CAMER;/DCIM/101CAMER;"},
                                                         {"!SC00002.JPG", "/DCIM/100CAMER;"},
                                                         {"!SC00003.JPG", "/DCIM/100CAMER/BURST;"},
                                                         {"!SC00201.JPG", "/DCIM/!02CAMER;"}}));
  const TResult table = RunCli({"scan", card->Path(), "-q"});
  // The plain table ends each row with the folder; this checks that a deleted file in a nested
  // folder reads deleted and carries its full folder path.
  EXPECT_TRUE(std::regex_search(table.Out, std::regex("!SC00003\\.JPG +deleted .* /DCIM/100CAMER/BURST\n"))) << table.Out;

  // By default every file lands in the target itself.
  const fs::path flat = fs::path(card->Dir()) / "flat";
  ASSERT_EQ(RunCli({"restore", card->Path(), "--to", flat.string(), "-q"}).Code, 0);
  // Without --keep-folders the two DSC00001.JPG collide in one folder, and one of them is written
  // as DSC000011.JPG, its number put before the extension.
  EXPECT_EQ(TreeMd5(flat).count("DSC000011.JPG"), 1u) << "the two DSC00001.JPG share one folder, numbered";

  TResult r = RunCli({"restore", card->Path(), "--to", out.string(), "--keep-folders", "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The tree must equal expected exactly: no extra files, the live ones in their own folders and
  // the deleted ones under their original or !-folder.
  EXPECT_EQ(TreeMd5(out), expected);
  // The report names where each came from.
  std::ifstream csv(out / "quorvin-report.csv");
  const std::string report((std::istreambuf_iterator<char>(csv)), {});
  // Report rows give the card path with its leading / followed by the state, so a deleted nested
  // file and a live root file are both looked for.
  EXPECT_NE(report.find(",/DCIM/100CAMER/BURST/!SC00003.JPG,deleted,"), std::string::npos) << report;
  EXPECT_NE(report.find(",/ROOT0001.JPG,live,"), std::string::npos) << report;

  // Restoring again into the same tree: with --skip-existing each of the six files must be
  // reported skipped and the md5s left as they were.
  TResult again = RunCli({"restore", card->Path(), "--to", out.string(), "--keep-folders", "--skip-existing", "--json", "-q"});
  ASSERT_EQ(again.Code, 0) << again.Err;
  EXPECT_EQ(TreeMd5(out), expected) << "nothing was written again";
  const QJsonArray files = JsonOf(again.Out)["files"].toArray();
  ASSERT_EQ(files.size(), 6);
  for (const auto& v : files) {
    const std::string path = v.toObject()["path"].toString().toStdString();
    // substr(1) drops the folder's leading /: the root's / becomes empty and maps to out itself,
    // /DCIM/101CAMER to out/DCIM/101CAMER, so each skip is matched against the file in its own
    // folder, not a same-named one elsewhere.
    const std::string folder = v.toObject()["folder"].toString().toStdString().substr(1);
    EXPECT_TRUE(v.toObject()["skipped"].toBool()) << path;
    EXPECT_EQ(fs::path(path).parent_path(), folder.empty() ? out : out / folder) << "skipped against the file in its own folder";
  }
  EXPECT_NE(again.Err.find("6 files were there already"), std::string::npos) << again.Err;
}

TEST_F(FolderCard, ALinkPlantedInAFoldersPlaceIsRefusedAndNothingIsWrittenThroughIt) {
  const fs::path elsewhere = fs::path(card->Dir()) / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(out);
  // out is made beforehand so the link can sit exactly where --keep-folders would create DCIM.
  fs::create_directory_symlink(elsewhere, out / "DCIM");

  TResult r = RunCli({"restore", card->Path(), "--to", out.string(), "--keep-folders", "-q"});
  // Every file under DCIM is refused, yet the run goes on: only ROOT0001.JPG lands and the exit
  // code is 4.
  EXPECT_EQ(r.Code, 4) << r.Err;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // symlink_status looks at the link itself, so this checks the restore neither removed nor
  // replaced it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out / "DCIM")));
  EXPECT_EQ(TreeMd5(out), (std::map<std::string, std::string>{{"ROOT0001.JPG", expected["ROOT0001.JPG"]}}))
      << "the file of the root still comes back";
  EXPECT_NE(r.Out.find("DSC00001.JPG: not restored (a link or a file stands in the place of its folder"), std::string::npos)
      << r.Out;
}

// An exFAT name may hold any UTF-16 unit: "..", "/" and control characters included.
TEST(RecoverCliFolders, FolderNamesThatAreNoPlainNamesStayInsideTheTarget) {
  const std::string missing = QuTest::ExFatToolsMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  QuTest::TExFatCard card = QuTest::TExFatCard::Format("hostile", 32, 4096);
  const QuTest::TBytes deep = QuMedia::PlainJpeg(320, 240, 1), dots = QuMedia::PlainJpeg(320, 240, 2);
  {
    auto m = card.Mount();
    m.MkDir("abcde/vwxyz");
    m.MkDir("qrstu");
    m.Put("abcde/vwxyz/DEEP.JPG", deep);
    m.Put("qrstu/DOTS.JPG", dots);
  }
  ASSERT_TRUE(card.Clean());
  // Renames a folder in its name entry and mends its set's checksum.
  auto rename = [&](const std::string& from, const std::string& to) {
    auto utf16 = [](const std::string& t) {
      std::string u;
      for (char c : t) u += std::string{c, '\0'};
      return u;
    };
    QuTest::TBytes bytes = card.Bytes();
    const std::string what = utf16(from);
    const auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    ASSERT_NE(at, bytes.end()) << from;
    // The name's UTF-16 starts 2 bytes into its name entry, after the type and flags bytes; the 64
    // bytes before are the file and stream entries, so set is where the entry set begins.
    const size_t name = size_t(at - bytes.begin()), set = name - 2 - 64;  // file, stream, then name entry
    // Guards the arithmetic: the byte at set must be the file entry's type, or the search matched
    // somewhere else.
    ASSERT_EQ(bytes[set], 0x85) << from;
    const std::string with = utf16(to);
    std::copy(with.begin(), with.end(), bytes.begin() + long(name));
    bytes[set + 32 + 3] = uint8_t(to.size());  // the stream entry's name length
    // The file entry's second byte counts the entries after it; adding one gives the whole set
    // that the checksum and the write-back cover, 32 bytes each.
    const size_t entries = size_t(bytes[set + 1]) + 1;
    // The checksum over the changed set goes into bytes 2 and 3 of the file entry, low byte first;
    // without it the set would no longer check.
    const uint16_t sum = XCore::XExFatSetChecksum(&bytes[set], entries, false);
    bytes[set + 2] = uint8_t(sum);
    bytes[set + 3] = uint8_t(sum >> 8);
    card.Patch(int64_t(set), QuTest::TBytes(bytes.begin() + long(set), bytes.begin() + long(set + 32 * entries)));
  };
  // Joined as they stand, these names would climb out of the target: .. alone, a / inside a name,
  // and a control character.
  rename("abcde", "..");
  rename("vwxyz", "../\x01.");
  rename("qrstu", "a\x1f/..");

  const fs::path root = fs::path(card.Dir()) / "target";
  const fs::path out = root / "restored";
  fs::create_directories(root);
  TResult r = RunCli({"restore", card.Path(), "--to", out.string(), "--keep-folders", "--json", "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  std::set<std::string> folders;
  for (const auto& v : JsonOf(r.Out)["files"].toArray()) folders.insert(v.toObject()["folder"].toString().toStdString());
  // The reported folder keeps the names and turns only / into _: the folder .. holding ../\x01.
  // reads /../.._\x01., and a\x1f/.. reads /a\x1f_..
  EXPECT_EQ(folders, (std::set<std::string>{"/../.._\x01.", "/a\x1f_.."}));
  // On disk each unsafe piece becomes _: the folder .. becomes _, ../\x01. becomes ..__. and
  // a\x1f/.. becomes a__.., so both photos stay under out.
  EXPECT_EQ(TreeMd5(out), (std::map<std::string, std::string>{{"_/..__./DEEP.JPG", Md5Of(deep)},
                                                              {"a__../DOTS.JPG", Md5Of(dots)}}));
  // root holds only the target; anything written beside it would show that a .. escaped.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(root)) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"restored"}) << "nothing beside the target";
}

TEST(RecoverCliFolders, ADeletedFileWithoutAClearStartIsListedWithItsCandidatesNeverRestored) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  // FAT32 of 512-byte clusters: past cluster 65,535 at 32 MiB.
  QuTest::TCard card = QuTest::TCard::Format("twin", 40 * 1024, 32, 1);
  card.LongNames = true;
  card.MkDir("TWIN");
  const QuTest::TBytes photo = QuMedia::PlainJpeg(640, 480, 5);
  QuTest::TFat32Layout fat(card);
  // start is 65,936, whose low 16 bits are 400, so once the high word is gone both cluster 400 and
  // start fit the entry; free is the cluster after TWIN's own.
  const uint32_t start = 65536 + 400, free = QuTest::TFat32Layout::ClusterOf(card, "::TWIN") + 1;
  // The clusters from free up to start are held bad while the photo is written, so its allocation
  // lands at start, as the assertion checks; they are freed right after.
  fat.MarkBad(card, free, start);
  card.Put("TWIN/Twin.jpg", photo);
  fat.MarkFree(card, free, start);
  ASSERT_EQ(QuTest::TFat32Layout::ClusterOf(card, "::TWIN/Twin.jpg"), start);
  // The low word alone names an equal copy: both starts pass every check.
  card.Patch(fat.ClusterOffset(400), photo);
  card.Del("TWIN/Twin.jpg");
  // Zeroing the high words of TWIN's deleted entries leaves only the low word 400 to find the
  // start by.
  fat.ZeroDeletedHighWords(card, QuTest::TFat32Layout::ClusterOf(card, "::TWIN"));

  TResult text = RunCli({"scan", card.Path(), "-q"});
  // With its only file unresolved the scan exits 1 and lists the file with both candidate clusters
  // and their byte offsets.
  EXPECT_EQ(text.Code, 1) << text.Err;
  const std::string offsets = "cluster 400 at offset " + std::to_string(fat.ClusterOffset(400)) + ", cluster " +
                              std::to_string(start) + " at offset " + std::to_string(fat.ClusterOffset(start));
  EXPECT_NE(text.Out.find("Not restored: 1 deleted file whose first cluster cannot be told apart"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("  /TWIN/Twin.jpg (" + std::to_string(photo.size()) + " bytes): " + offsets + "\n"), std::string::npos)
      << text.Out;

  const QJsonObject json = JsonOf(RunCli({"scan", card.Path(), "--json", "-q"}).Out);
  // count stays 0: the unresolved file is kept out of files and listed apart, with two candidates,
  // the second being start.
  EXPECT_EQ(json["count"].toInt(), 0);
  const QJsonArray unresolved = json["unresolved"].toArray();
  ASSERT_EQ(unresolved.size(), 1);
  const QJsonObject u = unresolved[0].toObject();
  EXPECT_EQ(u["name"].toString(), "Twin.jpg");
  EXPECT_EQ(u["folder"].toString(), "/TWIN");
  EXPECT_EQ(u["size"].toInteger(), qint64(photo.size()));
  const QJsonArray candidates = u["candidates"].toArray();
  ASSERT_EQ(candidates.size(), 2);
  EXPECT_EQ(candidates[1].toObject()["cluster"].toInteger(), start);
  EXPECT_EQ(candidates[1].toObject()["offset"].toInteger(), fat.ClusterOffset(start));

  const fs::path out = fs::path(card.Dir()) / "restored";
  // restore must pick neither candidate: no Twin.jpg is written, the run exits 1 and still names
  // the file.
  TResult restore = RunCli({"restore", card.Path(), "--to", out.string(), "-q"});
  EXPECT_EQ(restore.Code, 1) << restore.Err;
  EXPECT_FALSE(fs::exists(out / "Twin.jpg"));
  EXPECT_NE(restore.Out.find("/TWIN/Twin.jpg"), std::string::npos) << restore.Out;
}

TEST(RecoverCliFolders, TheCodePageDecidesHowShortNamesRead) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  QuTest::TCard card = QuTest::TCard::Format("oem", 16 * 1024, 16, 4);
  card.Put("XRESUND.JPG", QuMedia::PlainJpeg(320, 240, 1));
  // Byte 9D: "Ø" in code page 850, "¥" in 437.
  ASSERT_TRUE(PatchBytes(card, "XRESUND JPG", "\x9dRESUND JPG"));
  struct TCase {
    std::vector<std::string> Option;
    const char* Name;
  };
  // Giving no option reads the same as --code-page 850, while 437 gives another character for byte
  // 9D; both the spaced and the = spelling of the option are accepted.
  for (const TCase& c : {TCase{{}, "\xc3\x98RESUND.JPG"}, TCase{{"--code-page", "850"}, "\xc3\x98RESUND.JPG"},
                         TCase{{"--code-page=437"}, "\xc2\xa5RESUND.JPG"}}) {
    std::vector<std::string> args = {"scan", card.Path(), "--json", "-q"};
    args.insert(args.end(), c.Option.begin(), c.Option.end());
    TResult r = RunCli(args);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(JsonOf(r.Out)["files"].toArray()[0].toObject()["name"].toString().toStdString(), c.Name)
        << (c.Option.empty() ? "default" : c.Option.back());
  }
  // Each of these is refused with exit 2 and exactly two lines on stderr: an unknown code page,
  // --code-page given to image, and --keep-folders given to scan.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"scan", card.Path(), "--code-page", "1252"},
                                              std::vector<std::string>{"image", card.Path(), "x.img", "--code-page", "437"},
                                              std::vector<std::string>{"scan", card.Path(), "--keep-folders"}}) {
    TResult r = RunCli(bad);
    EXPECT_EQ(r.Code, 2) << bad[2];
    EXPECT_EQ(Lines(r.Err), 2u) << r.Err;
  }
}
