// quorvin-recover as its users meet it: the built program run on card images made with mkfs.fat and
// mtools, its output, its files, its messages and its exit codes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <iterator>
#include <algorithm>

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

#include "../fixtures/cards/card_builder.h"
#include "../fixtures/cards/exfat_card.h"
#include "../fixtures/media/media_fixtures.h"
#include "io/block_devices.h"
#include "apps/recover/source.h"
#include "io/stream_source.h"
#include "recover_cli_fixture.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace QuCliTest;
namespace fs = std::filesystem;

namespace {

// A camera card: three live photos (two of them named alike in two folders), a deleted photo, a
// deleted folder with two photos, and a note.
class CameraCard : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
    // Formats a FAT16 image of 16 MiB; the DFXML report check further down expects exactly 16 *
    // 1024 * 1024 bytes for it.
    card = std::make_unique<QuTest::TCard>(QuTest::TCard::Format("cli.img", 16 * 1024, 16, 4));
    for (const char* d : {"DCIM", "DCIM/100CAMER", "DCIM/101CAMER", "DCIM/102CAMER"}) card->MkDir(d);
    // Each photo goes into expected under the name the restore gives it, not its card path, so
    // FolderMd5 of the target folder can be compared with the whole map at once.
    auto put = [&](const std::string& path, const std::string& restoredAs, int w, int h, int seed) {
      QuTest::TBytes b = QuMedia::PlainJpeg(w, h, seed);
      card->Put(path, b);
      expected[restoredAs] = Md5Of(b);
    };
    put("DCIM/100CAMER/DSC00001.JPG", "DSC00001.JPG", 640, 480, 1);
    // A deleted entry comes back with '!' as its first character, so this photo, deleted below, is
    // expected as "!SC00002.JPG".
    put("DCIM/100CAMER/DSC00002.JPG", "!SC00002.JPG", 320, 240, 2);
    put("DCIM/100CAMER/DSC00003.JPG", "DSC00003.JPG", 800, 600, 3);
    // Same 8.3 name as the first photo but in another folder; the restore keeps the first name and
    // adds "1" before the extension of the second.
    put("DCIM/101CAMER/DSC00001.JPG", "DSC000011.JPG", 400, 300, 4);
    put("DCIM/102CAMER/DSC00201.JPG", "!SC00201.JPG", 640, 480, 5);
    put("DCIM/102CAMER/DSC00202.JPG", "!SC00202.JPG", 480, 640, 6);
    // The note is not a picture, so scans must not list it; the card then holds seven files while
    // expected holds six.
    card->Put("NOTES.TXT", QuTest::TBytes(2000, 'x'));
    card->Del("DCIM/100CAMER/DSC00002.JPG");
    // Removing the whole folder makes its two photos show up as "lost" in the listing rather than
    // "deleted".
    card->DelTree("DCIM/102CAMER");
    out = fs::path(card->Dir()) / "restored";
  }
  std::unique_ptr<QuTest::TCard> card;
  std::map<std::string, std::string> expected;
  fs::path out;
};

}  // namespace

// Every usage error exits with 2, writes its message to stderr and nothing to stdout.
TEST(RecoverCli, HelpAndUsage) {
  TResult help = RunCli({"--help"});
  EXPECT_EQ(help.Code, 0);
  EXPECT_NE(help.Out.find("Exit codes:"), std::string::npos);
  EXPECT_NE(help.Out.find("restore SOURCE --to FOLDER"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no command given"},
      {{"scan"}, "needs a SOURCE"},
      {{"restore", "x.img"}, "needs --to FOLDER"},
      {{"scan", "x.img", "--types", "holiday"}, "unknown file type 'holiday'"},
      {{"scan", "x.img", "--exclude", "images,video,audio"}, "leave no file type"},
  };
  // Each case only searches stderr for its phrase, so the message may say more around it.
  for (const auto& c : cases) {
    TResult r = RunCli(c.args);
    EXPECT_EQ(r.Code, 2) << c.says;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
    EXPECT_TRUE(r.Out.empty());
  }
}

TEST_F(CameraCard, ScanListsWhatWasFoundAndHow) {
  // "--progress lines" asks for progress as plain lines; stderr is a pipe here, not a terminal.
  TResult r = RunCli({"scan", card->Path(), "--progress", "lines"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // Two spaces separate the name from the found state, so these searches also pin the table's
  // column layout.
  EXPECT_NE(r.Out.find("DSC00001.JPG  live"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("!SC00002.JPG  deleted"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("!SC00201.JPG  lost"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("640x480"), std::string::npos);
  EXPECT_EQ(r.Out.find("NOTES"), std::string::npos);
  EXPECT_EQ(Lines(r.Out), 7u);  // the heading and six files
  EXPECT_NE(r.Err.find("Scanning: 100.0%"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find('\r'), std::string::npos);  // not a terminal: plain lines
  EXPECT_NE(r.Err.find("Found 6 files (3 deleted or lost)"), std::string::npos);

  // With --json and -q, stdout must begin with the object itself and stderr must stay empty, so
  // the output can go straight into a JSON parser.
  TResult json = RunCli({"scan", card->Path(), "--json", "-q"});
  ASSERT_EQ(json.Code, 0);
  EXPECT_EQ(json.Out.front(), '{');
  EXPECT_NE(json.Out.find("\"count\": 6"), std::string::npos);
  // This exact substring relies on the keys coming in a fixed order with ": " spacing.
  EXPECT_NE(json.Out.find("\"name\": \"!SC00201.JPG\", \"short_name\": \"!SC00201.JPG\", \"found\": \"lost\""),
            std::string::npos)
      << json.Out;
  EXPECT_TRUE(json.Err.empty()) << json.Err;
  // With --check-pictures every picture is decoded: the same files under the same names and
  // sizes, each picture whole.
  TResult checked = RunCli({"scan", card->Path(), "--json", "-q", "--check-pictures"});
  ASSERT_EQ(checked.Code, 0) << checked.Err;
  // Turning every "damaged": false back into null makes the checked output equal the plain one, so
  // decoding may change nothing but that field.
  EXPECT_EQ(std::regex_replace(checked.Out, std::regex("\"damaged\": false"), "\"damaged\": null"), json.Out);
  EXPECT_EQ(checked.Out.find("\"damaged\": true"), std::string::npos) << checked.Out;
  TResult table = RunCli({"scan", card->Path(), "-q", "--check-pictures"});
  EXPECT_NE(table.Out.find("Type  Picture  Created"), std::string::npos) << table.Out;
  // Long spellings of an extension name the same type.
  TResult jpeg = RunCli({"scan", card->Path(), "--types", "jpeg,TIFF", "-q"});
  EXPECT_EQ(jpeg.Code, 0) << jpeg.Err;
  EXPECT_EQ(Lines(jpeg.Out), 7u);
  // A scan for video finds nothing: exit 1 rather than an error code, with a hint about deep
  // search on stderr.
  TResult video = RunCli({"scan", card->Path(), "--types", "video", "-q"});
  EXPECT_EQ(video.Code, 1);
  EXPECT_NE(video.Err.find("Nothing found"), std::string::npos);
  EXPECT_NE(video.Err.find("--deep searches the whole card"), std::string::npos) << video.Err;
  // A photo cut short on the card (written last: it takes the deleted files' clusters).
  QuTest::TBytes cut = QuMedia::PlainJpeg(640, 480, 11);
  // Halving the bytes leaves a JPEG without its end, which --check-pictures must report as damaged
  // while the listed size still equals the bytes written.
  cut.resize(cut.size() / 2);
  card->Put("CUT.JPG", cut);
  TResult damaged = RunCli({"scan", card->Path(), "--json", "-q", "--check-pictures"});
  EXPECT_NE(damaged.Out.find("\"name\": \"CUT.JPG\", \"short_name\": \"CUT.JPG\", \"found\": \"live\", \"size\": " +
                             std::to_string(cut.size())),
            std::string::npos)
      << damaged.Out;
  EXPECT_NE(damaged.Out.find("\"damaged\": true,"), std::string::npos) << damaged.Out;
}

TEST_F(CameraCard, RestoreBringsBackEveryFileByteForByte) {
  TResult r = RunCli({"restore", card->Path(), "--to", out.string(), "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // The map holds names and MD5 sums, so a missing, extra, renamed or altered file fails this
  // comparison.
  EXPECT_EQ(FolderMd5(out), expected);
  // stdout pairs each card name with its restored path; here the second DSC00001.JPG shows its
  // renamed target.
  EXPECT_NE(r.Out.find("DSC00001.JPG -> " + (out / "DSC000011.JPG").string()), std::string::npos) << r.Out;
  EXPECT_NE(r.Err.find("Restored 6 of 6 chosen files"), std::string::npos) << r.Err;
}

TEST_F(CameraCard, RestoreChoices) {
  fs::create_directories(out);  // --to makes only the last folder
  // --deleted picks the one deleted photo and the two lost ones from the removed folder: three
  // files, each named with '!'.
  TResult del = RunCli({"restore", card->Path(), "--to", (out / "deleted").string(), "--deleted", "-q"});
  ASSERT_EQ(del.Code, 0) << del.Err;
  auto got = FolderMd5(out / "deleted");
  EXPECT_EQ(got.size(), 3u);
  for (const auto& [name, sum] : got) {
    EXPECT_EQ(name[0], '!');
    EXPECT_EQ(sum, expected[name]);
  }
  // --only takes numbers from the scan's listing; two numbers give two restored files.
  TResult only = RunCli({"restore", card->Path(), "--to", (out / "only").string(), "--only", "1,3", "-q"});
  ASSERT_EQ(only.Code, 0) << only.Err;
  EXPECT_EQ(FolderMd5(out / "only").size(), 2u);

  // A number past the scan's count is a usage error (2), and the message gives the count, 6 here.
  TResult beyond = RunCli({"restore", card->Path(), "--to", (out / "beyond").string(), "--only", "99", "-q"});
  EXPECT_EQ(beyond.Code, 2);
  EXPECT_NE(beyond.Err.find("there is no file number 99: the scan found 6"), std::string::npos) << beyond.Err;
}

TEST_F(CameraCard, TargetFolderProblemsExitWith4AndLeaveNothingHalfWritten) {
  // A plain file sits where a folder is needed, so creating "plain/sub" fails and must be reported
  // in a single line.
  QuTest::WriteFileBytes((out.parent_path() / "plain").string(), {1, 2, 3});
  TResult notDir = RunCli({"restore", card->Path(), "--to", (out.parent_path() / "plain" / "sub").string(), "-q"});
  EXPECT_EQ(notDir.Code, 4);
  EXPECT_NE(notDir.Err.find("cannot create the folder"), std::string::npos) << notDir.Err;
  EXPECT_EQ(Lines(notDir.Err), 1u);

  // Writes past 100 KiB fail, as on a full file system: the small photos come back, the large
  // ones are not left half written.
  TResult full = RunCli({"restore", card->Path(), "--to", out.string(), "-q"}, 100 * 1024);
  // A failed write ends with 4, the same code as an unusable target folder.
  EXPECT_EQ(full.Code, 4) << full.Err;
  EXPECT_NE(full.Err.find("could not be written into"), std::string::npos) << full.Err;
  auto got = FolderMd5(out);
  // Fewer than six files come back, and each one that does must match its expected sum exactly.
  EXPECT_LT(got.size(), expected.size());
  for (const auto& [name, sum] : got) EXPECT_EQ(sum, expected[name]) << name;  // no partial file, no temporary one
}

TEST(RecoverCli, BadSourcesGetOneLineAndExitCode3) {
  if (!QuTest::CardToolsPresent()) GTEST_SKIP() << "mkfs.fat and mtools are needed";
  // A FAT12 card, which must be refused; its folder also takes the other bad images built below.
  QuTest::TCard fat12 = QuTest::TCard::Format("fat12.img", 1024, 12, 1);
  const fs::path dir = fs::path(fat12.Dir());
  // One MiB of zeros holds no boot sector at all.
  QuTest::WriteFileBytes((dir / "zeros.img").string(), QuTest::TBytes(1 << 20, 0));
  QuTest::WriteFileBytes((dir / "empty.img").string(), {});
  // A sound FAT16 card used only as material for the truncated and mistyped images.
  QuTest::TCard fat16 = QuTest::TCard::Format("fat16.img", 16 * 1024, 16, 4);
  QuTest::TBytes head = fat16.Bytes();
  // Only the first 64 KiB of a 16 MiB image remain, so the file system claims far more sectors
  // than the file has.
  head.resize(64 * 1024);
  QuTest::WriteFileBytes((dir / "truncated.img").string(), head);
  QuTest::TBytes mistyped = fat16.Bytes();  // a FAT16 layout whose type text says only "FAT"
  // Offset 54 is where a FAT16 boot sector keeps its eight-byte type text; "FAT" padded with
  // blanks no longer says FAT16.
  std::memcpy(mistyped.data() + 54, "FAT     ", 8);
  QuTest::WriteFileBytes((dir / "mistyped.img").string(), mistyped);
  // Partition entry one starts at byte 446: byte 4 is the type, bytes 8 to 11 the first sector and
  // bytes 12 to 15 the sector count, little-endian.
  QuTest::TBytes linux(1 << 20, 0);  // a partition table with one Linux partition
  linux[446 + 4] = 0x83;
  linux[446 + 8] = 8;
  // 100 sectors of 512 bytes are 51,200 bytes, which the expected listing below shows as "50 KiB".
  linux[446 + 12] = 100;
  // Bytes 510 and 511 set to 0x55 0xAA mark sector 0 as a boot record carrying a partition table.
  linux[510] = 0x55, linux[511] = 0xAA;
  QuTest::WriteFileBytes((dir / "linux.img").string(), linux);

  struct Case {
    std::string source;
    const char* says;
  } cases[] = {
      {fat12.Path(), "holds a FAT12 file system, which is not supported"},
      {(dir / "zeros.img").string(), "holds no FAT16, FAT32 or exFAT file system"},
      {(dir / "empty.img").string(), "is empty"},
      {dir.string(), "is a folder"},
      {"/dev/no-such-card", "no such device or card image file"},
      {"/dev/null", "neither a block device nor a card image file"},
      {(dir / "mistyped.img").string(), "type text does not match its layout (FAT16)"},
  };
  // Each bad source must give exit 3, exactly one line on stderr and nothing on stdout.
  for (const auto& c : cases) {
    TResult r = RunCli({"scan", c.source, "-q"});
    EXPECT_EQ(r.Code, 3) << c.source;
    EXPECT_NE(r.Err.find(c.says), std::string::npos) << r.Err;
    EXPECT_EQ(Lines(r.Err), 1u) << r.Err;
    EXPECT_TRUE(r.Out.empty());
  }
  // A table with no usable partition is a bad source too, but its message lists the partitions on
  // further lines, so it is checked apart from the one-line cases.
  TResult table = RunCli({"scan", (dir / "linux.img").string(), "-q"});
  EXPECT_EQ(table.Code, 3);
  EXPECT_NE(table.Err.find("holds a partition table (MBR) but no FAT16, FAT32 or exFAT partition:\n  1  50 KiB  Linux  no known"),
            std::string::npos)
      << table.Err;
  // The truncated image is not refused: the scan warns and ends with 1, the code a scan that finds
  // nothing also gives.
  TResult cut = RunCli({"scan", (dir / "truncated.img").string(), "-q"});
  EXPECT_NE(cut.Err.find("is shorter than its file system says"), std::string::npos) << cut.Err;
  EXPECT_EQ(cut.Code, 1);
}

// The hint names the file's own group only when that group may read it, the owner otherwise,
// and never tells root to run as root.
TEST(RecoverCli, UnreadableSourcesSayWhoMayReadThem) {
  // The process id in the name keeps concurrent test runs from sharing the file.
  const fs::path file = fs::temp_directory_path() / ("qu_hint_" + std::to_string(::getpid()));
  QuTest::WriteFileBytes(file.string(), {1});
  // Only root can hand the file to uid 0 and gid 6; every case below expects that group to be
  // named "disk".
  if (::geteuid() != 0 || ::chown(file.c_str(), 0, 6) != 0) GTEST_SKIP() << "giving a file to root:disk needs root";
  struct Case {
    mode_t mode;
    gid_t group;
    uid_t user;
    std::vector<std::string> says, never;
  } cases[] = {
      {0640, 6, 1000, {"root:disk with mode 0640", "join the 'disk' group", "as root"}, {"ask root"}},
      {0600, 6, 1000, {"ask root to let you read it", "as root"}, {"join"}},
      {0640, 0, 1000, {"root:root with mode 0640", "as root (sudo)"}, {"join", "usermod"}},
      {0640, 6, 0, {"even root is refused"}, {"as root (sudo)", "join"}},
  };
  // Each case sets group and mode afresh, so the cases do not depend on their order.
  for (const Case& c : cases) {
    ASSERT_EQ(::chown(file.c_str(), 0, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    // The hint is worked out for the uid in the case rather than the running user, which lets uid
    // 1000 be tested while the test runs as root.
    const std::string hint = XCore::AccessHint(file.string(), c.user);
    for (const std::string& s : c.says) EXPECT_NE(hint.find(s), std::string::npos) << hint;
    for (const std::string& s : c.never) EXPECT_EQ(hint.find(s), std::string::npos) << hint;
  }
  // Back to root:disk, with the last case's mode 0640 still set, so the error text names that
  // owner.
  ASSERT_EQ(::chown(file.c_str(), 0, 6), 0);
  const std::string msg = XRecover::DescribeCardError(file.string(), XCore::errFileAccessDenied, EACCES);
  EXPECT_NE(msg.find("permission denied; it belongs to root:disk"), std::string::npos) << msg;
  fs::remove(file);
}

TEST_F(CameraCard, ImageCommandWritesACardImageWithItsTrailer) {
  const fs::path img = out.parent_path() / "saved.img";
  TResult r = RunCli({"image", card->Path(), img.string(), "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  QuTest::TBytes bytes = QuTest::ReadFileBytes(img.string());
  // The XML trailer follows the card's bytes; the last 300 bytes are enough to hold its closing
  // tags here.
  const std::string tail(bytes.end() - 300, bytes.end());
  EXPECT_NE(tail.find("<volume_serial>"), std::string::npos);
  EXPECT_NE(tail.find("</xml>"), std::string::npos);
  // The saved image scans like the card.
  TResult scan = RunCli({"scan", img.string(), "-q"});
  EXPECT_EQ(scan.Code, 0) << scan.Err;
  EXPECT_EQ(Lines(scan.Out), 7u);
  // Imaging onto an existing path is refused with 4 instead of overwriting the earlier image.
  TResult again = RunCli({"image", card->Path(), img.string(), "-q"});
  EXPECT_EQ(again.Code, 4);
  EXPECT_NE(again.Err.find("already exists"), std::string::npos);
}


// An exFAT card as a phone leaves it: long names, a photo deleted, a folder removed. The command
// line scans, restores and images it like a FAT card, with the whole names.
TEST(RecoverCli, ExFatCardScansRestoresAndImagesWithItsLongNames) {
  // The returned text is the reason to skip; it is empty when the tools are present.
  const std::string missing = QuTest::ExFatToolsMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  QuTest::TExFatCard card = QuTest::TExFatCard::Format("phone", 32, 4096);
  std::map<std::string, std::string> expected;
  {
    auto m = card.Mount();
    m.MkDir("DCIM/100MEDIA");
    m.MkDir("DCIM/101MEDIA");
    auto put = [&](const std::string& folder, const std::string& name, int w, int h, int seed) {
      QuTest::TBytes b = QuMedia::PlainJpeg(w, h, seed);
      m.Put(folder + name, b);
      expected[name] = Md5Of(b);
    };
    put("DCIM/100MEDIA/", "Sunset over the harbour 0001.jpg", 640, 480, 1);
    put("DCIM/100MEDIA/", "Sunset over the harbour 0002.jpg", 320, 240, 2);
    put("DCIM/101MEDIA/", "Boat trip, \xc3\xa9t\xc3\xa9 2024.jpg", 400, 300, 3);
  }
  ASSERT_TRUE(card.Clean());
  {
    // Again the mount ends with the block, so the removals are on the image before any scan reads
    // it.
    auto m = card.Mount();
    m.Remove("DCIM/100MEDIA/Sunset over the harbour 0002.jpg");
    m.RemoveTree("DCIM/101MEDIA");
  }

  TResult r = RunCli({"scan", card.Path(), "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // " +" accepts any padding, since long names widen the name column.
  EXPECT_TRUE(std::regex_search(r.Out, std::regex("Sunset over the harbour 0001\\.jpg +live"))) << r.Out;
  EXPECT_TRUE(std::regex_search(r.Out, std::regex("Sunset over the harbour 0002\\.jpg +deleted"))) << r.Out;
  EXPECT_TRUE(std::regex_search(r.Out, std::regex("Boat trip, \xc3\xa9t\xc3\xa9 2024\\.jpg +deleted"))) << r.Out;
  // The heading and three photos; a photo in the removed folder is listed as "deleted" here, where
  // the FAT card lists such photos as "lost".
  EXPECT_EQ(Lines(r.Out), 4u);
  // The whole name is the long one, shown once: there is no 8.3 name beside it.
  EXPECT_EQ(r.Out.find("Sunset over the harbour 0001.jpg"), r.Out.rfind("Sunset over the harbour 0001.jpg")) << r.Out;
  TResult json = RunCli({"scan", card.Path(), "--json", "-q"});
  ASSERT_EQ(json.Code, 0) << json.Err;
  // Each file names its folder, a deleted one's too.
  for (const char* inFolder : {"\"Sunset over the harbour 0002.jpg\", .*\"folder\": \"/DCIM/100MEDIA\"",
                               "\"Boat trip, \xc3\xa9t\xc3\xa9 2024.jpg\", .*\"folder\": \"/DCIM/101MEDIA\""})
    EXPECT_TRUE(std::regex_search(json.Out, std::regex(inFolder))) << inFolder << "\n" << json.Out;
  // short_name is null for every entry, as this exFAT card carries no 8.3 names.
  for (const char* named : {"\"name\": \"Sunset over the harbour 0001.jpg\", \"short_name\": null, \"found\": \"live\"",
                            "\"name\": \"Sunset over the harbour 0002.jpg\", \"short_name\": null, \"found\": \"deleted\"",
                            "\"name\": \"Boat trip, \xc3\xa9t\xc3\xa9 2024.jpg\", \"short_name\": null, \"found\": \"deleted\""})
    EXPECT_NE(json.Out.find(named), std::string::npos) << named << "\n" << json.Out;

  const fs::path out = fs::path(card.Path()).parent_path() / "restored";
  TResult restore = RunCli({"restore", card.Path(), "--to", out.string(), "-q"});
  ASSERT_EQ(restore.Code, 0) << restore.Err;
  // The expected map is keyed by the long names, so they must come back whole.
  EXPECT_EQ(FolderMd5(out), expected);

  const fs::path img = fs::path(card.Path()).parent_path() / "saved.img";
  TResult image = RunCli({"image", card.Path(), img.string(), "-q"});
  ASSERT_EQ(image.Code, 0) << image.Err;
  QuTest::TBytes bytes = QuTest::ReadFileBytes(img.string());
  const std::string tail(bytes.end() - 300, bytes.end());
  // The trailer records the file system as exFAT.
  EXPECT_NE(tail.find(">exFAT<"), std::string::npos) << tail;
  TResult again = RunCli({"scan", img.string(), "-q"});
  // The saved image must list exactly as the card did, character for character.
  EXPECT_EQ(again.Out, r.Out);

  // The same volume as the partition of a whole card.
  if (QuTest::SfdiskPresent()) {
    // The partition starts at sector 2048 and spans 65,536 sectors of 512 bytes, 32 MiB; the
    // card's bytes are placed at that start.
    const std::string whole = QuTest::WholeCard(
        out.parent_path().string(), "whole.img", 34,
        "label: gpt\nstart=2048, size=65536, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n", {{2048, card.Bytes()}});
    // Without -q, so the note naming the partition read appears on stderr.
    TResult inPartition = RunCli({"scan", whole});
    EXPECT_EQ(inPartition.Code, 0) << inPartition.Err;
    EXPECT_NE(inPartition.Err.find("reading partition 1"), std::string::npos) << inPartition.Err;
    EXPECT_EQ(inPartition.Out, r.Out);
  }
  // And as an SDXC card's whole image whose MBR counts 4 KiB sectors.
  if (QuTest::SfdiskPresent()) {
    // With 4096-byte sectors, start=256 lies at byte 1 MiB and size=8192 spans 32 MiB; counting in
    // 512-byte units would miss the volume.
    const std::string whole = QuTest::WholeCard(out.parent_path().string(), "sdxc.img", 40,
                                                "label: dos\nstart=256, size=8192, type=7\n", {{256, card.Bytes()}}, 4096);
    TResult inTable = RunCli({"scan", whole, "-q"});
    EXPECT_EQ(inTable.Code, 0) << inTable.Err;
    EXPECT_EQ(inTable.Out, r.Out);
  }

  // A damaged main boot region: the backup one serves, and the user is told.
  card.Patch(3, {'X'});
  TResult backup = RunCli({"scan", card.Path(), "-q"});
  EXPECT_EQ(backup.Code, 0) << backup.Err;
  // The listing read through the backup matches the first scan exactly.
  EXPECT_EQ(backup.Out, r.Out);
  EXPECT_NE(backup.Err.find("its backup is used"), std::string::npos) << backup.Err;
}

// In this process, so that the card-read seam can pull the card or slow it down.
class CameraCardInProcess : public CameraCard {
protected:
  void SetUp() override {
    CameraCard::SetUp();
    // RunInProcess needs a Qt application object and only one may exist per process, so it is made
    // once and kept until the process ends.
    if (!QCoreApplication::instance()) {
      // Static because QCoreApplication keeps references to argc and argv for its whole life.
      static int argc = 1;
      static char name[] = "apps_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  // Clears the read seam so the next test in this process reads the card normally.
  void TearDown() override { XCore::XSetCardReader({}); }
};

TEST_F(CameraCardInProcess, APulledCardEndsWithCode3AndOnlyWholeFiles) {
  // Count the reads of a scan; the restore then loses the card a few reads after its own scan.
  std::atomic<int> reads{0};
  // INT32_MAX keeps the first scan from ever failing.
  std::atomic<int> failAfter{INT32_MAX};
  XCore::XSetCardReader([&](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    // Pre-increment: the read that lifts the count above failAfter is the first to fail.
    if (++reads > failAfter) {
      // ENODEV is what a removed device reports, so the tool must treat it as a pulled card.
      errno = ENODEV;
      return -1;
    }
    return ::pread(fd, buf, n, off);
  });
  ASSERT_EQ(RunInProcess({"scan", card->Path(), "-q"}).Code, 0);
  const int scanReads = reads;
  reads = 0;
  // The restore begins with its own scan of the same length, so failing three reads later lands in
  // the copying: after a 40-read scan, reads 41 to 43 pass and read 44 fails.
  failAfter = scanReads + 3;
  TResult r = RunInProcess({"restore", card->Path(), "--to", out.string(), "-q"});
  // A lost card exits with 3, the bad-source code, and the message names the restore.
  EXPECT_EQ(r.Code, 3) << r.Err;
  EXPECT_NE(r.Err.find("the card went away during the restore"), std::string::npos) << r.Err;
  auto got = FolderMd5(out);
  // The card went away before all six were written, and whatever came back must be whole.
  EXPECT_LT(got.size(), expected.size());
  for (const auto& [name, sum] : got) EXPECT_EQ(sum, expected[name]) << name;
}

TEST_F(CameraCardInProcess, ACardPulledDuringTheScanEndsWithCode3) {
  // Reads past the first MiB fail (the image's end, where opening looks for its trailer, stays).
  XCore::XSetCardReader([](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    // The card is 16 MiB; a read that touches anything past the first MiB fails unless it starts
    // at 15 MiB or later. A 512-byte read at 15 MiB passes, one at 2 MiB fails.
    if (off + int64_t(n) > (1 << 20) && off < (15 << 20)) {
      errno = ENODEV;
      return -1;
    }
    return ::pread(fd, buf, n, off);
  });
  TResult r = RunInProcess({"scan", card->Path(), "-q"});
  EXPECT_EQ(r.Code, 3) << r.Err;
  EXPECT_NE(r.Err.find("the card went away during the scan"), std::string::npos) << r.Err;
  // A scan that fails partway prints no partial listing.
  EXPECT_TRUE(r.Out.empty());
}

TEST_F(CameraCardInProcess, CtrlCDuringTheRestoreStopsCleanlyWithCode130) {
  std::atomic<int> reads{0};
  // INT32_MAX leaves the first scan at full speed.
  std::atomic<int> slowFrom{INT32_MAX};
  XCore::XSetCardReader([&](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    if (++reads > slowFrom) std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a slow card
    return ::pread(fd, buf, n, off);
  });
  ASSERT_EQ(RunInProcess({"scan", card->Path(), "-q"}).Code, 0);
  const int scanReads = reads;
  reads = 0;
  // Every read after the restore's own scan now sleeps 150 ms, giving the signal time to land
  // while a file is being copied.
  slowFrom = scanReads;
  // The watcher waits for two reads past the scan's count and then signals its own process as
  // Ctrl-C would.
  std::thread interrupter([&] {
    while (reads < scanReads + 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(::getpid(), SIGINT);
  });
  TResult r = RunInProcess({"restore", card->Path(), "--to", out.string(), "-q"});
  // Joined before the checks, so the thread never outlives the locals it reads.
  interrupter.join();
  // Puts SIGINT back to its default action for the tests that follow in this process.
  signal(SIGINT, SIG_DFL);
  // 130 is 128 plus SIGINT's number 2, the usual shell code for a run ended by Ctrl-C.
  EXPECT_EQ(r.Code, 130) << r.Err;
  EXPECT_NE(r.Err.find("stopped; the files restored so far are complete"), std::string::npos) << r.Err;
  // The summary counts what was chosen, not what was done before the stop.
  EXPECT_TRUE(std::regex_search(r.Err, std::regex("Restored [0-5] of 6 chosen files \\(.*\\) into .*; stopped\\."))) << r.Err;
  auto got = FolderMd5(out);
  EXPECT_LT(got.size(), expected.size());
  for (const auto& [name, sum] : got) EXPECT_EQ(sum, expected[name]) << name;  // whole files only, no temporary ones
}


TEST_F(CameraCardInProcess, CtrlCDuringTheImageKeepsItIncompleteUntilResumed) {
  std::atomic<int> reads{0};
  // The eighth read raises SIGINT from inside the reader, so the stop falls at a fixed point early
  // in the copy.
  XCore::XSetCardReader([&](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    if (++reads == 8) ::kill(::getpid(), SIGINT);
    return ::pread(fd, buf, n, off);
  });
  const fs::path img = out.parent_path() / "stopped.img";
  TResult r = RunInProcess({"image", card->Path(), img.string(), "-q"});
  signal(SIGINT, SIG_DFL);
  EXPECT_EQ(r.Code, 130) << r.Err;
  EXPECT_NE(r.Err.find("stopped; continue with --resume"), std::string::npos) << r.Err;
  // A stopped image keeps no final name; its bytes wait under the ".incomplete" name for --resume.
  EXPECT_FALSE(fs::exists(img));
  EXPECT_TRUE(fs::exists(img.string() + ".incomplete"));
  // Cleared so the resumed run reads without raising a signal.
  XCore::XSetCardReader({});
  // --no-trailer leaves the image as the card's exact bytes, which is what lets its MD5 equal the
  // card file's.
  TResult resumed = RunInProcess({"image", card->Path(), img.string(), "--resume", "--no-trailer", "-q"});
  EXPECT_EQ(resumed.Code, 0) << resumed.Err;
  EXPECT_EQ(Md5File(img), Md5File(card->Path()));
  EXPECT_NE(resumed.Out.find("SHA-256 of the card:"), std::string::npos) << resumed.Out;
}

// Images of whole cards (dd of /dev/mmcblk0) are read at their FAT partition, whatever the table,
// and whether it counts 512-byte or 4 KiB sectors (cards with 4 KiB logical sectors).
TEST_F(CameraCard, WholeCardImagesAreReadAtTheirOnlyFatPartition) {
  if (!QuTest::SfdiskPresent()) GTEST_SKIP() << "sfdisk is needed";
  // sectorBytes defaults to 512; the 4k cases give 4096 as the unit their tables count in.
  struct Case { const char* name; const char* script; int64_t start; const char* says; int sectorBytes = 512; };
  // Each MBR case adds a second partition or puts the card inside an extended partition, whose
  // logical partitions count from 5, so the tool must find the FAT one itself.
  const Case cases[] = {
      {"mbr.img", "label: dos\nstart=2048, size=32768, type=e\nstart=40960, size=2048, type=83\n", 2048, "partition 1"},
      {"gpt.img", "label: gpt\nstart=2048, size=32768, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n", 2048, "partition 1"},
      {"logical.img", "label: dos\nstart=2048, size=40000, type=5\nstart=4096, size=32768, type=6\n", 4096, "partition 5"},
      {"mbr4k.img", "label: dos\nstart=256, size=4096, type=e\nstart=5120, size=256, type=83\n", 256, "partition 1", 4096},
      {"gpt4k.img", "label: gpt\nstart=256, size=4096, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n", 256, "partition 1", 4096},
      {"logical4k.img", "label: dos\nstart=256, size=5000, type=5\nstart=512, size=4096, type=6\n", 512, "partition 5", 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The card's bytes go at the FAT partition's start, counted in the case's sector unit.
    const std::string image = QuTest::WholeCard(card->Dir(), c.name, 24, c.script, {{c.start, card->Bytes()}}, c.sectorBytes);
    TResult scan = RunCli({"scan", image, "--json"});
    ASSERT_EQ(scan.Code, 0) << scan.Err;
    EXPECT_NE(scan.Err.find(c.says), std::string::npos) << scan.Err;
    EXPECT_NE(scan.Out.find("\"count\": 6"), std::string::npos) << scan.Out;
    // Deleted entries are found through the partition offset as well.
    EXPECT_NE(scan.Out.find("\"name\": \"!SC00002.JPG\""), std::string::npos) << scan.Out;
  }
  // mbr.img was left in the folder by the loop above.
  const std::string image = fs::path(card->Dir()) / "mbr.img";
  TResult r = RunCli({"restore", image, "--to", out.string(), "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(FolderMd5(out), expected);

  // The whole card as a device with 4 KiB logical sectors: the unit comes from the device.
  if (::geteuid() != 0) GTEST_SKIP() << "a loop device with 4 KiB sectors needs root";
  std::string loop;
  const std::string image4k = fs::path(card->Dir()) / "mbr4k.img";
  // The loop device reports 4 KiB logical sectors, so the scan must take its unit from the device
  // rather than assume 512.
  if (QuTest::RunTool({"losetup", "-f", "--show", "--sector-size", "4096", image4k}, false, &loop) != 0 || loop.empty())
    GTEST_SKIP() << "no loop device with 4 KiB sectors here";
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  TResult device = RunCli({"scan", loop, "--json"});
  // Detached before asserting, so a failed assertion does not leave the loop device attached.
  QuTest::RunTool({"losetup", "-d", loop});
  ASSERT_EQ(device.Code, 0) << device.Err;
  EXPECT_NE(device.Err.find("partition 1"), std::string::npos) << device.Err;
  EXPECT_NE(device.Out.find("\"count\": 6"), std::string::npos) << device.Out;
}

TEST_F(CameraCard, SeveralFatPartitionsAreListedAndOneIsChosenByNumber) {
  if (!QuTest::SfdiskPresent()) GTEST_SKIP() << "sfdisk is needed";
  // A second card holding one photo, so a scan of its partition is easy to tell apart.
  QuTest::TCard second = QuTest::TCard::Format("second.img", 16 * 1024, 16, 4);
  second.Put("ONLYHERE.JPG", QuMedia::PlainJpeg(64, 48, 9));
  // The first partition spans sectors 2048 to 34,815 and the second starts at 40,960, so they do
  // not overlap; 32,768 sectors of 512 bytes are the "16 MiB" in the listing.
  const std::string image = QuTest::WholeCard(card->Dir(), "two.img", 40,
                                      "label: dos\nstart=2048, size=32768, type=6\nstart=40960, size=32768, type=e\n",
                                      {{2048, card->Bytes()}, {40960, second.Bytes()}});
  TResult both = RunCli({"scan", image, "-q"});
  // Two candidates make the source ambiguous: exit 2, a list of partitions on stderr, nothing on
  // stdout.
  EXPECT_EQ(both.Code, 2);
  EXPECT_NE(both.Err.find("holds 2 FAT or exFAT partitions; choose one with --partition N"), std::string::npos) << both.Err;
  EXPECT_NE(both.Err.find("  2  16 MiB  FAT16 (LBA)  FAT16"), std::string::npos) << both.Err;
  EXPECT_TRUE(both.Out.empty());

  TResult two = RunCli({"scan", image, "--partition", "2", "-q"});
  ASSERT_EQ(two.Code, 0) << two.Err;
  EXPECT_NE(two.Out.find("ONLYHERE.JPG"), std::string::npos) << two.Out;
  // The heading and ONLYHERE.JPG: only partition 2 was read.
  EXPECT_EQ(Lines(two.Out), 2u);

  struct Bad { std::vector<std::string> args; int code; const char* says; };
  const Bad bad[] = {
      {{"scan", image, "--partition", "3"}, 2, "has no partition 3"},
      {{"scan", card->Path(), "--partition", "1"}, 2, "has no partition table"},
      {{"scan", image, "--partition", "x"}, 2, "--partition takes a partition number"},
  };
  for (const Bad& b : bad) {
    TResult r = RunCli(b.args);
    EXPECT_EQ(r.Code, b.code) << b.says;
    EXPECT_NE(r.Err.find(b.says), std::string::npos) << r.Err;
  }
}

// A stopped scan winds its progress up on the way out; the display shows no full bar for it.
TEST_F(CameraCardInProcess, AStoppedScanShowsNoFullBar) {
  std::atomic<int> reads{0};
  XCore::XSetCardReader([&](int fd, void* buf, size_t n, int64_t off) -> ssize_t {
    // From the sixth read on, each read sleeps 20 ms, so the scan is still running when the signal
    // comes.
    if (++reads > 5) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ::pread(fd, buf, n, off);
  });
  std::thread interrupter([&] {
    while (reads < 8) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(::getpid(), SIGINT);
  });
  TResult r = RunInProcess({"scan", card->Path(), "--progress", "lines"});
  interrupter.join();
  signal(SIGINT, SIG_DFL);
  EXPECT_EQ(r.Code, 130) << r.Err;
  EXPECT_NE(r.Err.find("stopped"), std::string::npos) << r.Err;
  // Any "100.0%" on stderr would read as a finished scan.
  EXPECT_EQ(r.Err.find("100.0%"), std::string::npos) << r.Err;
}

namespace {

// Parse errors are not reported: bad text yields an empty object, which then fails the key checks.
QJsonObject JsonOf(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

// The keys of the README's table of per-file JSON keys.
std::set<std::string> ReadmeFileKeys() {
  // QU_SOURCE_DIR is a string-literal macro naming the source tree, so the README shipped with the
  // code is what gets read.
  std::ifstream in(QU_SOURCE_DIR "/README.md");
  std::string line;
  bool inTable = false;
  std::set<std::string> keys;
  while (std::getline(in, line)) {
    // The table begins at its header row and ends at the first later line that does not start with
    // '|'.
    if (line == "| Key | Value |") inTable = true;
    else if (inTable && line.rfind("|", 0) != 0) break;
    else if (inTable)
      for (std::smatch m; std::regex_search(line, m, std::regex("^\\| `([a-z_]+)`(, `([a-z_]+)`)?")); line.clear()) {
        keys.insert(m[1]);
        if (m[3].matched) keys.insert(m[3]);
      }
  }
  return keys;
}

std::set<std::string> KeysOf(const QJsonObject& o) {
  std::set<std::string> k;
  for (const QString& key : o.keys()) k.insert(key.toStdString());
  return k;
}

}  // namespace

TEST_F(CameraCard, JsonFollowsTheSchemaTheReadmeDescribes) {
  const std::set<std::string> documented = ReadmeFileKeys();
  // Two keys known to be documented must be there, so a missed table fails here and shows how many
  // keys were read.
  ASSERT_TRUE(documented.count("date_taken") && documented.count("hash")) << documented.size();
  // Keys only a restore can fill; a scan entry must show exactly the rest.
  std::set<std::string> restoreOnly = {"path", "complete", "error", "hash", "skipped"};
  std::set<std::string> scanKeys;
  std::set_difference(documented.begin(), documented.end(), restoreOnly.begin(), restoreOnly.end(),
                      std::inserter(scanKeys, scanKeys.begin()));

  const QJsonObject scan = JsonOf(RunCli({"scan", card->Path(), "--json", "-q"}).Out);
  EXPECT_EQ(scan["format"].toString(), "quorvin-scan/1");
  ASSERT_EQ(scan["files"].toArray().size(), 6);
  for (const auto& v : scan["files"].toArray()) {
    const QJsonObject f = v.toObject();
    EXPECT_EQ(KeysOf(f), scanKeys);
    EXPECT_TRUE(f["date_taken"].isNull());
    EXPECT_TRUE(f["damaged"].isNull()) << "pictures were not decoded";
    EXPECT_TRUE(f["short_name"].isString());
    const QJsonArray runs = f["runs"].toArray();
    ASSERT_FALSE(runs.isEmpty());
    // A file's offset is the start of its first run, and its run lengths add up to its size.
    EXPECT_EQ(f["offset"].toInteger(), runs[0].toArray()[0].toInteger());
    int64_t total = 0;
    for (const auto& r : runs) total += r.toArray()[1].toInteger();
    EXPECT_EQ(total, f["size"].toInteger());
    // mtools stamps the files with the current local time: ISO 8601 with an offset.
    EXPECT_TRUE(std::regex_match(f["created"].toString().toStdString(),
                                 std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d")))
        << f["created"].toString().toStdString();
  }
  // The runs point at the file's bytes on the card.
  const QuTest::TBytes image = QuTest::ReadFileBytes(card->Path());
  // For each live file, the runs read from the image in order must rebuild bytes whose MD5 is one
  // of the expected sums.
  for (const auto& v : scan["files"].toArray()) {
    const QJsonObject f = v.toObject();
    if (f["found"].toString() != "live") continue;
    QuTest::TBytes bytes;
    for (const auto& r : f["runs"].toArray())
      bytes.insert(bytes.end(), image.begin() + r.toArray()[0].toInteger(),
                   image.begin() + r.toArray()[0].toInteger() + r.toArray()[1].toInteger());
    std::set<std::string> sums;  // two live photos share a name in two folders
    for (const auto& [name, sum] : expected) sums.insert(sum);
    EXPECT_TRUE(sums.count(Md5Of(bytes))) << f["name"].toString().toStdString();
  }

  const QJsonObject restore = JsonOf(RunCli({"restore", card->Path(), "--to", out.string(), "--json", "-q"}).Out);
  EXPECT_EQ(restore["format"].toString(), "quorvin-restore/1");
  EXPECT_EQ(restore["hash_algorithm"].toString(), "sha256");
  ASSERT_EQ(restore["files"].toArray().size(), 6);
  for (const auto& v : restore["files"].toArray()) {
    const QJsonObject f = v.toObject();
    // A restore entry carries every documented key.
    EXPECT_EQ(KeysOf(f), documented);
    EXPECT_TRUE(f["error"].isNull());
    QFile file(f["path"].toString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The JSON hash must be the SHA-256 of the file actually written at path.
    EXPECT_EQ(f["hash"].toString(), QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
  }
  // Only the format and the array type are checked, as the devices present vary from machine to
  // machine.
  const QJsonObject devices = JsonOf(RunCli({"devices", "--json"}).Out);
  EXPECT_EQ(devices["format"].toString(), "quorvin-devices/1");
  EXPECT_TRUE(devices["devices"].isArray());
}

TEST_F(CameraCard, RestoreLeavesReportsThatParseAndMatchTheFiles) {
  // --hash md5 makes the report's hashes comparable with the MD5 sums in expected.
  TResult r = RunCli({"restore", card->Path(), "--to", out.string(), "--hash", "md5", "-q"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  // CSV through Python's csv module: one row per chosen file, each hash that of the file written.
  std::string rows;
  // For each row the script prints the restored file's base name, found state, algorithm, hash,
  // complete flag and the number of '+' in runs, joined by '|'.
  ASSERT_EQ(QuTest::RunTool({"/usr/bin/python3", "-c",
                             "import csv,sys\nfor r in csv.DictReader(open(sys.argv[1], newline='')):\n"
                             " print(r['restored_as'].split('/')[-1], r['found'], r['hash_algorithm'], r['hash'], r['complete'], r['runs'].count('+'), sep='|')",
                             (out / "quorvin-report.csv").string()},
                            false, &rows),
            0);
  std::istringstream lines(rows);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch m;
    // complete must read "yes" and the '+' count must be at least 1.
    ASSERT_TRUE(std::regex_match(line, m, std::regex("([^|]+)\\|(live|deleted|lost)\\|md5\\|([0-9a-f]{32})\\|yes\\|([1-9][0-9]*)"))) << line;
    // The base name selects the expected sum, so the reported hash must be that of the restored
    // file.
    EXPECT_EQ(m[3].str(), expected[m[1].str()]) << line;
  }
  // One row for each of the six chosen files; DictReader takes the header row itself.
  EXPECT_EQ(count, 6);

  QFile xmlFile(QString::fromStdString((out / "quorvin-report.xml").string()));
  ASSERT_TRUE(xmlFile.open(QIODevice::ReadOnly));
  QDomDocument doc;
  // Parsed with namespace processing, so tagName gives local names such as "dfxml".
  ASSERT_TRUE(doc.setContent(&xmlFile, true));
  const QDomElement root = doc.documentElement();
  EXPECT_EQ(root.tagName(), "dfxml");
  EXPECT_EQ(root.firstChildElement("source").firstChildElement("image_filename").text().toStdString(), card->Path());
  // The card was formatted at 16 MiB in SetUp.
  EXPECT_EQ(root.firstChildElement("source").firstChildElement("image_size").text().toLongLong(), 16 * 1024 * 1024);
  EXPECT_FALSE(root.firstChildElement("creator").firstChildElement("version").text().isEmpty());
  const QDomNodeList objects = root.elementsByTagName("fileobject");
  ASSERT_EQ(objects.size(), 6);
  for (int i = 0; i < objects.size(); ++i) {
    const QDomElement o = objects.at(i).toElement();
    const QString restoredAs = o.firstChildElement("restored_as").text();
    QFile file(restoredAs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << restoredAs.toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(o.firstChildElement("hashdigest").text(), QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(o.firstChildElement("filesize").text().toLongLong(), bytes.size());
    int64_t runBytes = 0;
    for (QDomElement run = o.firstChildElement("byte_runs").firstChildElement("byte_run"); !run.isNull();
         run = run.nextSiblingElement("byte_run"))
      runBytes += run.attribute("len").toLongLong();
    // The byte_run lengths add up to the restored file's size.
    EXPECT_EQ(runBytes, bytes.size());
  }
  // The end time is in UTC, ending in Z, unlike the files' created times with their offset.
  EXPECT_TRUE(std::regex_match(root.firstChildElement("rusage").firstChildElement("end_time").text().toStdString(),
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
  // A second restore into the folder with --skip-existing writes no file again and says so; it
  // keeps the first reports and numbers its own.
  TResult again = RunCli({"restore", card->Path(), "--to", out.string(), "--skip-existing", "--json", "-q"});
  ASSERT_EQ(again.Code, 0) << again.Err;
  // The folder is unchanged: the same six files and sums, no renamed copies.
  EXPECT_EQ(FolderMd5(out), expected);
  const QJsonObject j = JsonOf(again.Out);
  ASSERT_EQ(j["files"].toArray().size(), 6);
  for (const auto& v : j["files"].toArray()) EXPECT_TRUE(v.toObject()["skipped"].toBool()) << v.toObject()["name"].toString().toStdString();
  EXPECT_NE(again.Err.find("6 files were there already with the same sha256 and skipped"), std::string::npos) << again.Err;
  // The earlier reports keep their names; this run writes quorvin-report1.csv and
  // quorvin-report1.xml.
  EXPECT_TRUE(fs::exists(out / "quorvin-report1.csv"));
  EXPECT_TRUE(fs::exists(out / "quorvin-report1.xml"));
  // A file of the same name with other bytes is not skipped: the card's comes back beside it.
  { std::ofstream(out / "DSC00003.JPG", std::ios::trunc) << "not the photo"; }
  // --skip-existing compares contents, so the altered file does not count as already there.
  TResult other = RunCli({"restore", card->Path(), "--to", out.string(), "--skip-existing", "-q"});
  EXPECT_EQ(other.Code, 0) << other.Err;
  // The card's photo lands under the next free name with the "1" suffix, and the altered file
  // stays.
  EXPECT_EQ(Md5File(out / "DSC000031.JPG"), expected["DSC00003.JPG"]);
}

TEST_F(CameraCard, OutputThatCannotBeWrittenAndMissingParentsExitWith4) {
  struct TCase {
    std::vector<std::string> args;
  } cases[] = {
      {{"--help"}},
      {{"--version"}},
      {{"scan", card->Path(), "--json", "-q"}},
      {{"scan", card->Path(), "-q"}},
      {{"devices", "--json"}},
  };
  for (const auto& c : cases) {
    // stdout goes to /dev/full, where every write fails with ENOSPC, and each command must notice
    // that and exit with 4.
    TResult r = RunCli(c.args, 0, "/dev/full");
    EXPECT_EQ(r.Code, 4) << c.args[0];
    EXPECT_NE(r.Err.find("cannot write the output (No space left on device)"), std::string::npos) << c.args[0] << ": " << r.Err;
  }
  const fs::path deep = out / "missing" / "parent";
  TResult r = RunCli({"restore", card->Path(), "--to", deep.string(), "-q"});
  EXPECT_EQ(r.Code, 4);
  // Only the last folder of --to is ever made, so a missing parent is refused and named.
  EXPECT_NE(r.Err.find("its parent " + (out / "missing").string() + " does not exist"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(out)) << "nothing of the path is made";
  // The image command refuses a missing parent folder the same way, with 4.
  TResult image = RunCli({"image", card->Path(), (deep / "card.img").string(), "-q"});
  EXPECT_EQ(image.Code, 4) << image.Err;
  // The last folder alone is made.
  TResult last = RunCli({"restore", card->Path(), "--to", out.string(), "-q"});
  // With only "restored" missing, the run creates it and succeeds.
  EXPECT_EQ(last.Code, 0) << last.Err;
}
