// Writing one found file into the restore folder: unique names, byte-exact copies, and what is
// left behind when the card or the target fails part way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/error_records.h"
#include "platform/clock.h"
#include "recovery/restore.h"

using namespace XDR;
using namespace XCore;
namespace fs = std::filesystem;

namespace {

// A card of patterned bytes that fails with code `code` once a read reaches `failAt`.
class TFakeCard : public XPlatform::TStream {
public:
  // A failAt of -1 means the card never fails; positions are counted from the start of the card.
  TFakeCard(int64_t size, int64_t failAt = -1, uint32_t code = errReadFailed) : FSize(size), FFailAt(failAt), FCode(code) {}
  int32_t Read(void* buffer, int32_t count) override {
    // The count is clamped to the bytes left. At or past the end, Read sets errReadPastEnd and
    // returns 0 instead of throwing.
    int64_t n = std::min<int64_t>(count, FSize - FPos);
    if (n <= 0) {
      XSetError(errReadPastEnd);
      return 0;
    }
    // A read fails as a whole if it would cross failAt, so none of its bytes arrive. With failAt
    // 300000, a 65536-byte read from 262144 would end at 327680 and throws.
    if (FFailAt >= 0 && FPos + n > FFailAt) {
      XSetError(FCode, 5, "card");
      throw EXError(FCode);
    }
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < n; ++i) p[i] = ByteAt(FPos + i);
    FPos += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, XPlatform::TSeekOrigin origin) override {
    if (origin == XPlatform::TSeekOrigin::soBeginning) FPos = offset;
    else if (origin == XPlatform::TSeekOrigin::soCurrent) FPos += offset;
    else FPos = FSize + offset;
    return FPos;
  }
  int64_t GetSize() override { return FSize; }
  // Each byte depends only on its offset, so the expected contents of any block list can be
  // rebuilt. The off/251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but
  // byte 256 is 1, so data copied from a wrong offset shows up.
  static uint8_t ByteAt(int64_t off) { return static_cast<uint8_t>((off * 7 + off / 251) & 0xFF); }

private:
  int64_t FSize, FFailAt;
  uint32_t FCode;
  int64_t FPos = 0;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The blocks are joined in list order, which is the order a restored file must hold them in.
std::string Expected(const TXBlocks& blocks) {
  std::string s;
  for (const TXBlock& b : blocks)
    for (int64_t i = 0; i < b.Size; ++i) s += static_cast<char>(TFakeCard::ByteAt(b.Offset + i));
  return s;
}

// Sorted so that comparisons do not depend on the order the directory returns its entries.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class RestoreFile : public ::testing::Test {
protected:
  // Error state and escalation are reset so that one test's escalation cannot turn another test's
  // errors into exceptions.
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qu_restore_" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    item = XCreate<TXDRFileItem>();
    XClearError();
    XSetEscalation({});
  }
  void TearDown() override {
    XFree(item);
    XSetEscalation({});
    XClearError();
    fs::remove_all(dir);
  }
  fs::path dir;
  TXDRFileItem* item = nullptr;
};

}  // namespace

// Both blocks together make 305000 bytes. The second copy, asked for with a trailing slash,
// clashes with the first and gets a 1 before the extension: DSC01234.JPG becomes DSC012341.JPG.
TEST_F(RestoreFile, SameNameTwiceGetsANumberAndExactBytes) {
  TFakeCard card(4 << 20);
  item->FileName = "DSC01234.JPG";
  item->Blocks.Add(4096, 300000);
  item->Blocks.Add(1 << 20, 5000);  // a second run elsewhere on the card
  auto a = XRestoreFile(*item, card, dir.string());
  auto b = XRestoreFile(*item, card, dir.string() + "/");
  ASSERT_EQ(a.Outcome, TXDRRestoreOutcome::Restored);
  ASSERT_EQ(b.Outcome, TXDRRestoreOutcome::Restored);
  EXPECT_EQ(a.Path, (dir / "DSC01234.JPG").string());
  EXPECT_EQ(b.Path, (dir / "DSC012341.JPG").string());
  EXPECT_EQ(ReadAll(a.Path), Expected(item->Blocks));
  EXPECT_EQ(ReadAll(b.Path), Expected(item->Blocks));
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"DSC01234.JPG", "DSC012341.JPG"}));  // no temporary file left
}

// Slashes and the newline each become an underscore. ".." and the empty name both become "_", so
// the second of them is numbered "_1".
TEST_F(RestoreFile, NamesStayInsideTheFolder) {
  TFakeCard card(1 << 20);
  item->Blocks.Add(0, 10);
  for (const char* name : {"../../ESCAPE.JPG", "..", "", "A\nB.JPG"}) {
    item->FileName = name;
    auto r = XRestoreFile(*item, card, dir.string());
    ASSERT_EQ(r.Outcome, TXDRRestoreOutcome::Restored) << name;
    EXPECT_EQ(fs::path(r.Path).parent_path(), dir) << r.Path;
  }
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{".._.._ESCAPE.JPG", "A_B.JPG", "_", "_1"}));
}

// Card folders are outside input: with keepFolders every name becomes a plain one under the folder.
TEST_F(RestoreFile, KeptCardFoldersStayInsideTheFolder) {
  // Each folder part that is ".", "..", empty or made of control bytes becomes underscores, one
  // per control byte, so no path climbs out. The empty Folder lands in the folder itself, where
  // A.JPG already exists, so it gets A1.JPG.
  TFakeCard card(1 << 20);
  auto* files = XCreate<TXDRFileCollection>();
  struct TCase {
    const char* Folder;
    const char* Lands;  // relative to the folder
  };
  const TCase cases[] = {{"/", "A.JPG"},
                         {"", "A1.JPG"},  // not known: the folder itself
                         {"/..", "_/A.JPG"},
                         {"/../..", "_/_/A.JPG"},
                         {"/DCIM/./\x01\x1f", "DCIM/_/__/A.JPG"},
                         {"/DCIM//x", "DCIM/_/x/A.JPG"},
                         {"/DCIM/", "DCIM/_/A.JPG"}};
  for (const TCase& c : cases) {
    TXDRFileItem* it = files->Add();
    it->FileName = "A.JPG";
    it->Folder = c.Folder;
    it->Blocks.Add(0, 10);
  }
  std::vector<TXDRRestoreRecord> records;
  // The target "in" does not exist yet and is created by the call. The last argument turns on
  // keeping card folders.
  RestoreFiles((dir / "in").string(), files, card, nullptr, &records, false, true);
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].Result.Outcome, TXDRRestoreOutcome::Restored) << cases[i].Folder;
    EXPECT_EQ(records[i].Result.Path, (dir / "in" / cases[i].Lands).string()) << cases[i].Folder;
  }
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"in"}) << "nothing beside the folder";
  XFree(files);
}

// exFAT names run to 255 characters, up to 765 bytes in UTF-8: more than a Linux name holds.
TEST_F(RestoreFile, VeryLongNamesAreShortenedKeepingTheExtension) {
  TFakeCard card(1 << 20);
  item->Blocks.Add(0, 1000);
  std::string longName;
  for (int i = 0; i < 250; ++i) longName += "\xe6\x9d\xb1";  // 250 three-byte characters
  item->FileName = longName + ".jpg";
  for (int copy = 0; copy < 2; ++copy) {
    auto r = XRestoreFile(*item, card, dir.string());
    ASSERT_EQ(r.Outcome, TXDRRestoreOutcome::Restored) << copy;
    const std::string name = fs::path(r.Path).filename().string();
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(0, 3), "\xe6\x9d\xb1");
    EXPECT_EQ(fs::path(r.Path).extension(), ".jpg");
    const auto lead = std::count(name.begin(), name.end(), '\xe6');
    // UTF-8 continuation bytes have the form 10xxxxxx; each three-byte character here has two of
    // them.
    const auto tail = std::count_if(name.begin(), name.end(), [](char c) { return (uint8_t(c) & 0xC0) == 0x80; });
    EXPECT_EQ(tail, 2 * lead) << "cut inside a character";
    EXPECT_EQ(ReadAll(r.Path), Expected(item->Blocks));
  }
  EXPECT_EQ(Listing(dir).size(), 2u);
}

// Reads stop at the bad sector at 300000, so the file keeps a correct prefix shorter than 600000
// bytes under name.incomplete.ext, and no other file is left.
TEST_F(RestoreFile, ABadSectorKeepsWhatWasReadUnderAnIncompleteName) {
  TFakeCard card(4 << 20, 300000, errReadFailed);
  item->FileName = "DSC00007.JPG";
  item->Blocks.Add(0, 600000);
  auto r = XRestoreFile(*item, card, dir.string());
  EXPECT_EQ(r.Outcome, TXDRRestoreOutcome::Incomplete);
  EXPECT_EQ(r.Code, errReadFailed);
  EXPECT_EQ(r.Path, (dir / "DSC00007.incomplete.JPG").string());
  const std::string got = ReadAll(r.Path);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), 600000u);
  EXPECT_EQ(got, Expected(item->Blocks).substr(0, got.size()));
  EXPECT_EQ(Listing(dir), std::vector<std::string>{"DSC00007.incomplete.JPG"});
}

// With errDriveAbsent the outcome is CardLost and the partial file is removed rather than kept.
TEST_F(RestoreFile, APulledCardLeavesNothing) {
  TFakeCard card(4 << 20, 300000, errDriveAbsent);
  item->FileName = "DSC00008.JPG";
  item->Blocks.Add(0, 600000);
  auto r = XRestoreFile(*item, card, dir.string());
  EXPECT_EQ(r.Outcome, TXDRRestoreOutcome::CardLost);
  EXPECT_TRUE(Listing(dir).empty());

  // With code 11 escalated (as on the engine's threads) the loss propagates, and still nothing is left.
  TXErrorEscalation esc;
  // Escalation makes the loss throw EXError out of XRestoreFile. The folder is still empty, so the
  // partial file is also removed on the throwing path.
  esc.Raise = EscalationSet({errCancelled, errDriveAbsent});
  XSetEscalation(esc);
  EXPECT_THROW(XRestoreFile(*item, card, dir.string()), EXError);
  EXPECT_TRUE(Listing(dir).empty());
}

TEST_F(RestoreFile, AFullTargetLeavesNothing) {
  TFakeCard card(4 << 20);
  item->FileName = "BIG.JPG";
  item->Blocks.Add(0, 3 << 20);
  // A file-size limit makes writes past 1 MiB fail, as a full file system does.
  struct sigaction ign {}, old {};
  // SIGXFSZ is ignored, so going over the limit makes the write fail (EFBIG) instead of ending the
  // process.
  ign.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ign, &old);
  rlimit oldLimit{};
  getrlimit(RLIMIT_FSIZE, &oldLimit);
  rlimit small = oldLimit;
  small.rlim_cur = 1 << 20;
  setrlimit(RLIMIT_FSIZE, &small);
  auto r = XRestoreFile(*item, card, dir.string());
  // The old limit and handler are put back before any check runs, so later writes in the process
  // are not capped.
  setrlimit(RLIMIT_FSIZE, &oldLimit);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(r.Outcome, TXDRRestoreOutcome::WriteFailed);
  EXPECT_NE(r.SystemError, 0);
  EXPECT_TRUE(Listing(dir).empty());
}

// The target is a regular file, so no file can be created in it: the outcome is WriteFailed and
// there is no path.
TEST_F(RestoreFile, AFolderThatCannotHoldFilesFails) {
  TFakeCard card(1 << 20);
  item->FileName = "A.JPG";
  item->Blocks.Add(0, 10);
  std::ofstream(dir / "plainfile") << "x";
  auto r = XRestoreFile(*item, card, (dir / "plainfile").string());
  EXPECT_EQ(r.Outcome, TXDRRestoreOutcome::WriteFailed);
  EXPECT_TRUE(r.Path.empty());
}

// The card's times go onto the restored file when asked for; otherwise it keeps the time it was
// written. An entry without an access date gives the write time for both.
TEST_F(RestoreFile, CardTimesOnTheRestoredFile) {
  TFakeCard card(1 << 20);
  item->FileName = "DSC00009.JPG";
  item->Blocks.Add(0, 1000);
  item->Modified = XPlatform::EncodeDateTime(2023, 5, 17, 12, 30, 14);
  item->Accessed = XPlatform::EncodeDateTime(2023, 6, 1);
  struct tm local {};
  // tm_year 123 is 2023 and tm_mon 4 is May, since months count from zero; with tm_isdst -1,
  // mktime works out daylight saving itself. The expected times are therefore the local-time
  // readings of the Encode values.
  local.tm_year = 123, local.tm_mon = 4, local.tm_mday = 17, local.tm_hour = 12, local.tm_min = 30, local.tm_sec = 14;
  local.tm_isdst = -1;
  const time_t written = ::mktime(&local);
  struct tm accessDay {};
  accessDay.tm_year = 123, accessDay.tm_mon = 5, accessDay.tm_mday = 1, accessDay.tm_isdst = -1;
  const time_t accessed = ::mktime(&accessDay);

  struct Case { bool cardTimes; double accessedField; time_t mtime, atime; };
  // Card times with an access date give atime June 1. Card times with Accessed 0 give the write
  // time as atime. Without card times, mtime is only checked against the clock before the call.
  const Case cases[] = {{true, item->Accessed, written, accessed}, {true, 0, written, written}, {false, 0, 0, 0}};
  for (const Case& c : cases) {
    item->Accessed = c.accessedField;
    const time_t before = ::time(nullptr);
    auto r = XRestoreFile(*item, card, dir.string(), c.cardTimes);
    ASSERT_EQ(r.Outcome, TXDRRestoreOutcome::Restored);
    struct stat st {};
    ASSERT_EQ(::stat(r.Path.c_str(), &st), 0);
    if (c.cardTimes) {
      EXPECT_EQ(st.st_mtime, c.mtime);
      EXPECT_EQ(st.st_atime, c.atime);
    } else {
      EXPECT_GE(st.st_mtime, before);
    }
  }
  EXPECT_FALSE(XApplyCardTimes(-1, *item));
}
