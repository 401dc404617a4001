// Files written into a folder someone else can write to: planted links are never followed, no
// existing entry is ever replaced, and temporaries go away on a signal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "io/target_folder.h"

using namespace XCore;
namespace fs = std::filesystem;

namespace {

class TargetFolder : public ::testing::Test {
protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qu_target_" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    ASSERT_TRUE(folder.Open((dir / "in").string()));
  }
  void TearDown() override {
    folder.Close();
    fs::remove_all(dir);
  }
  // Writes text through a new temporary and answers its name.
  std::string Temp(const std::string& name, const std::string& text) {
    std::string temp;
    const int fd = folder.CreateTemporary(name, temp);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
    return temp;
  }
  static bool IsLink(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }
  fs::path dir;
  TXTargetFolder folder;
};

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(TargetFolder, PlantedLinksAreNeverFollowedAndCountAsTakenNames) {
  // Dangling links under the temporary's and the final name, pointing outside the folder.
  fs::create_symlink(dir / "stolen.part", dir / "in" / ".~A.JPG.part");
  fs::create_symlink(dir / "stolen.jpg", dir / "in" / "A.JPG");
  const std::string temp = Temp("A.JPG", "photo");
  EXPECT_EQ(temp, ".~A.JPG.1.part");
  EXPECT_EQ(folder.Publish(temp, "A.JPG"), "A1.JPG");
  EXPECT_EQ(Read(dir / "in" / "A1.JPG"), "photo");
  EXPECT_FALSE(fs::exists(dir / "stolen.part"));
  EXPECT_FALSE(fs::exists(dir / "stolen.jpg"));
  EXPECT_TRUE(IsLink(dir / "in" / "A.JPG"));
  EXPECT_TRUE(IsLink(dir / "in" / ".~A.JPG.part"));
}

TEST_F(TargetFolder, NothingIsReplaced) {
  std::ofstream(dir / "in" / "B.JPG") << "older";
  std::ofstream(dir / "in" / "B1.JPG") << "old";
  const std::string numbered = Temp("B.JPG", "new");
  EXPECT_EQ(folder.Publish(numbered, "B.JPG"), "B2.JPG");
  // An exact name (a card image the user named) that is taken fails, and the temporary stays.
  const std::string exact = Temp("B.JPG", "newer");
  errno = 0;
  EXPECT_EQ(folder.Publish(exact, "B.JPG", false), "");
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(dir / "in" / exact), "newer");
  folder.Discard(exact);
  EXPECT_FALSE(fs::exists(dir / "in" / exact));
  EXPECT_EQ(Read(dir / "in" / "B.JPG"), "older");
  EXPECT_EQ(Read(dir / "in" / "B1.JPG"), "old");
  EXPECT_EQ(Read(dir / "in" / "B2.JPG"), "new");
}

TEST_F(TargetFolder, ASignalRemovesTemporariesNotYetPublished) {
  const std::string published = Temp("C.JPG", "kept");
  ASSERT_EQ(folder.Publish(published, "C.JPG"), "C.JPG");
  const std::string pending = Temp("D.JPG", "half");
  XRemovePendingTemporaries();
  EXPECT_FALSE(fs::exists(dir / "in" / pending));
  EXPECT_EQ(Read(dir / "in" / "C.JPG"), "kept");
}

// The naming pattern is the seam downloads use ("<name>.~tmp", then "<name>.1.~tmp"); once every
// name it may try is taken, no file is made.
TEST_F(TargetFolder, TemporariesAreNamedByThePattern) {
  const std::string longName(250, 'x');
  struct Case {
    TXTemporaryNames names;
    std::string name;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, "E.JPG", {".~E.JPG.part", ".~E.JPG.1.part"}},
      {{}, longName, {".~" + longName.substr(0, 200) + ".part", ".~" + longName.substr(0, 200) + ".1.part"}},
      {{"", ".~tmp", std::string::npos, 2}, "a.bin", {"a.bin.~tmp", "a.bin.1.~tmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.front());
    folder.TemporaryNames = c.names;
    for (const std::string& expected : c.expected) EXPECT_EQ(Temp(c.name, "x"), expected);
    if (c.names.Tries != int(c.expected.size())) continue;
    std::string temp;
    errno = 0;
    EXPECT_EQ(folder.CreateTemporary(c.name, temp), -1);
    EXPECT_EQ(errno, EEXIST);
  }
}

TEST_F(TargetFolder, SubfoldersAreMadeInsideAndNeverReachedThroughALink) {
  TXTargetFolder sub;
  ASSERT_TRUE(sub.OpenSubfolder(folder, {"DCIM", "100CAMER"}, true)) << std::strerror(errno);
  EXPECT_EQ(sub.Path(), (dir / "in" / "DCIM" / "100CAMER").string());
  EXPECT_EQ(folder.Publish(Temp("A.JPG", "photo"), "A.JPG"), "A.JPG");
  std::string temp;
  const int fd = sub.CreateTemporary("B.JPG", temp);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(sub.Publish(temp, "B.JPG"), "B.JPG");
  EXPECT_TRUE(fs::is_regular_file(dir / "in" / "DCIM" / "100CAMER" / "B.JPG"));
  // A real folder already there is used; without create a missing one is not made.
  EXPECT_TRUE(sub.OpenSubfolder(folder, {"DCIM"}, false));
  EXPECT_FALSE(sub.OpenSubfolder(folder, {"MISSING"}, false));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(dir / "in" / "MISSING"));

  // Links and files in a folder's place, and names that are no plain names.
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "in" / "LINKED");
  fs::create_symlink(dir / "nowhere", dir / "in" / "DANGLING");
  std::ofstream(dir / "in" / "FILE") << "x";
  struct TCase {
    std::vector<std::string> Names;
    int Errno;
  };
  for (const TCase& c : {TCase{{"LINKED"}, ELOOP}, TCase{{"LINKED", "SUB"}, ELOOP}, TCase{{"DANGLING", "SUB"}, ELOOP},
                         TCase{{"FILE"}, ENOTDIR}, TCase{{".."}, EINVAL}, TCase{{"DCIM", "."}, EINVAL},
                         TCase{{""}, EINVAL}, TCase{{"a/b"}, EINVAL}}) {
    EXPECT_FALSE(sub.OpenSubfolder(folder, c.Names, true)) << c.Names.back();
    EXPECT_EQ(errno, c.Errno) << c.Names.back();
    EXPECT_FALSE(sub.IsOpen());
  }
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_FALSE(fs::exists(dir / "in" / "a"));
}
