/*
 * Tests a file-backed registry store whose keys, typed values and subkeys are kept under the
 * folder named by XDG_CONFIG_HOME, with one file per root. Each test points that variable at a
 * fresh temporary folder, so store files from different tests never meet. The store is then driven
 * through a TRegistry and the files it writes are checked. The tests cover opening keys, typed
 * round trips, case-insensitive names, deletion, read-only keys, and two objects sharing one file.
 * They also cover damaged or foreign files and a TRegistryUpdate that holds back writing until it
 * ends.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace XPlatform;
namespace fs = std::filesystem;

namespace {

// Each test gets a config folder of its own.
class RegistryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name together keep concurrent test processes and different tests
    // from sharing a folder.
    dir = fs::temp_directory_path() / ("qu_reg_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same process id and test name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Copied into a string before setenv, because setenv may invalidate the pointer getenv
    // returned; an unset variable and an empty one are both saved as empty.
    old = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value is restored as unset, whether it was unset or empty before.
    if (old.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", old.c_str(), 1);
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string old;
};

}  // namespace

TEST_F(RegistryTest, StoreLivesUnderXdgConfigHomeOneFilePerRoot) {
  // The folder follows XDG_CONFIG_HOME. A default TRegistry writes only the current-user file, and
  // KeyExists on the machine root creates no file.
  EXPECT_EQ(RegistryFolder(), (dir / "belvanta" / "registry").string());
  TRegistry r;
  // The trailing backslash is accepted on the key path.
  ASSERT_TRUE(r.OpenKey("Software\\Belvanta\\Quorvin\\Undelete\\", true));
  r.WriteString("lgID", "9");
  EXPECT_TRUE(fs::exists(dir / "belvanta" / "registry" / "HKEY_CURRENT_USER"));
  EXPECT_FALSE(fs::exists(dir / "belvanta" / "registry" / "HKEY_LOCAL_MACHINE"));
  TRegistry m(TRegRoot::LocalMachine);
  EXPECT_FALSE(m.KeyExists("Software\\Belvanta"));
}

TEST_F(RegistryTest, MissingKeyDoesNotOpenWithoutCreate) {
  TRegistry r;
  EXPECT_FALSE(r.OpenKey("Software\\Nothing", false));
  EXPECT_FALSE(r.OpenKeyReadOnly("Software\\Nothing"));
  EXPECT_FALSE(r.Opened());
  EXPECT_FALSE(r.KeyExists("Software\\Nothing"));
}

TEST_F(RegistryTest, TypedValuesRoundTrip) {
  {
    TRegistry r;
    // A leading backslash makes the path start at the root. The key is then reopened without it.
    ASSERT_TRUE(r.OpenKey("\\Software\\Test", true));
    // Quotes, a backslash, a newline and a tab must all survive the escaping of the file's text
    // format.
    r.WriteString("Text", "a \"quoted\" \\ line\nsecond\tline");
    r.WriteExpandString("Path", "%HOME%/x");
    r.WriteInteger("Count", -42);
    r.WriteInt64("Big", 1234567890123LL);
    r.WriteBinary("Bytes", {0x00, 0xff, 0x10});
    r.WriteMultiString("Lines", {"one", "", "three"});
    // The empty name is the key's default value and is listed as "" among the names.
    r.WriteString("", "default");
    r.WriteBool("Flag", true);
  }
  TRegistry r;
  ASSERT_TRUE(r.OpenKeyReadOnly("Software\\Test"));
  EXPECT_EQ(r.ReadString("Text"), "a \"quoted\" \\ line\nsecond\tline");
  EXPECT_EQ(r.ReadString("Path"), "%HOME%/x");
  EXPECT_EQ(r.GetDataType("Path"), TRegDataType::rdExpandString);
  EXPECT_EQ(r.ReadInteger("Count"), -42);
  EXPECT_EQ(r.GetDataType("Count"), TRegDataType::rdInteger);
  EXPECT_EQ(r.ReadInt64("Big"), 1234567890123LL);
  EXPECT_EQ(r.ReadBinary("Bytes"), (std::vector<uint8_t>{0x00, 0xff, 0x10}));
  EXPECT_EQ(r.ReadMultiString("Lines"), (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(r.ReadString(""), "default");
  EXPECT_TRUE(r.ReadBool("Flag"));
  TRegValueInfo info;
  ASSERT_TRUE(r.GetDataInfo("Bytes", info));
  // DataSize counts the stored bytes: three for the binary value.
  EXPECT_EQ(info.DataSize, 3);
  // values keep the order of their first writing
  EXPECT_EQ(r.GetValueNames(), (std::vector<std::string>{"Text", "Path", "Count", "Big", "Bytes", "Lines", "", "Flag"}));
}

TEST_F(RegistryTest, WrongTypeAndMissingValues) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\T", true));
  r.WriteString("S", "12");
  // Reading an integer throws both for a string value and for a missing one, while a missing
  // string reads as "" (next lines).
  EXPECT_THROW(r.ReadInteger("S"), ERegistryError);
  EXPECT_THROW(r.ReadInteger("Missing"), ERegistryError);
  EXPECT_EQ(r.ReadString("Missing"), "");
  r.WriteInteger("N", 3);
  EXPECT_THROW(r.ReadString("N"), ERegistryError);
  EXPECT_EQ(r.GetDataType("Missing"), TRegDataType::rdUnknown);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\Belvanta", true));
  r.WriteInteger("ShowThumbnails", 1);
  // The differently cased name updates the existing value and keeps the spelling of the first
  // write.
  r.WriteInteger("SHOWTHUMBNAILS", 0);
  EXPECT_EQ(r.GetValueNames(), std::vector<std::string>{"ShowThumbnails"});
  EXPECT_EQ(r.ReadInteger("showthumbnails"), 0);
  EXPECT_TRUE(r.KeyExists("\\SOFTWARE\\belvanta"));
  r.CloseKey();
  // After CloseKey, a path without a leading backslash is taken from the root.
  ASSERT_TRUE(r.OpenKey("software", false));
  EXPECT_EQ(r.GetKeyNames(), std::vector<std::string>{"Belvanta"});
}

TEST_F(RegistryTest, SubkeysListInCaseInsensitiveNameOrder) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\C", true));
  // Names sort as text, not as numbers: "Item1" is a prefix of "Item10", and "Item10" and "Item11"
  // come before "Item2" because '1' < '2'.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(r.CreateKey("Item" + std::to_string(i)));
  auto names = r.GetKeyNames();
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names[0], "Item0");
  EXPECT_EQ(names[1], "Item1");
  EXPECT_EQ(names[2], "Item10");
  EXPECT_EQ(names[3], "Item11");
  EXPECT_EQ(names[4], "Item2");
  EXPECT_TRUE(r.HasSubKeys());
}

TEST_F(RegistryTest, RelativeAndAbsolutePaths) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\A", true));
  ASSERT_TRUE(r.OpenKey("B\\C", true));
  EXPECT_EQ(r.CurrentPath(), "Software\\A\\B\\C");
  ASSERT_TRUE(r.OpenKey("\\Software", false));
  EXPECT_EQ(r.CurrentPath(), "Software");
}

TEST_F(RegistryTest, DeleteKeyRemovesEverythingBelow) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\X\\Col\\Item0", true));
  r.WriteString("Name", "a");
  ASSERT_TRUE(r.OpenKey("\\Software\\X\\Col\\Item1\\Deep", true));
  r.CloseKey();
  // Removes Col together with Item0's value and Item1\Deep. The second delete returns false
  // because nothing is left.
  EXPECT_TRUE(r.DeleteKey("Software\\X\\Col"));
  EXPECT_FALSE(r.KeyExists("Software\\X\\Col"));
  EXPECT_TRUE(r.KeyExists("Software\\X"));
  EXPECT_FALSE(r.DeleteKey("Software\\X\\Col"));
}

TEST_F(RegistryTest, DeleteAndRenameValues) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\V", true));
  r.WriteString("a", "1");
  r.WriteString("b", "2");
  EXPECT_TRUE(r.RenameValue("a", "c"));
  // Renaming onto a name already in use fails and leaves "b" in place.
  EXPECT_FALSE(r.RenameValue("b", "c"));
  EXPECT_TRUE(r.DeleteValue("b"));
  EXPECT_FALSE(r.DeleteValue("b"));
  EXPECT_EQ(r.GetValueNames(), std::vector<std::string>{"c"});
}

TEST_F(RegistryTest, ReadOnlyKeyRefusesWrites) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\RO", true));
  r.CloseKey();
  ASSERT_TRUE(r.OpenKeyReadOnly("Software\\RO"));
  EXPECT_THROW(r.WriteString("x", "y"), ERegistryError);
  // A read-only key answers a delete with false but a write with ERegistryError, as does an object
  // with no key open.
  EXPECT_FALSE(r.DeleteValue("x"));
  TRegistry none;
  EXPECT_THROW(none.WriteString("x", "y"), ERegistryError);
}

TEST_F(RegistryTest, TwoObjectsSeeEachOthersChanges) {
  TRegistry a, b;
  ASSERT_TRUE(a.OpenKey("Software\\Shared", true));
  ASSERT_TRUE(b.OpenKey("Software\\Shared", false));
  // b sees a's value without reopening, and a lists b's value after its own, in order of first
  // writing.
  a.WriteInteger("n", 5);
  EXPECT_EQ(b.ReadInteger("n"), 5);
  b.WriteInteger("m", 6);
  EXPECT_EQ(a.GetValueNames(), (std::vector<std::string>{"n", "m"}));
}

TEST_F(RegistryTest, DamagedFileLinesAreSkipped) {
  fs::create_directories(dir / "belvanta" / "registry");
  {
    std::ofstream f(dir / "belvanta" / "registry" / "HKEY_CURRENT_USER");
    // "a" and "e" are the only values kept. "b" and "c" have unparsable data and the garbage line
    // is skipped. "d" follows an unterminated section header, so it has no key. The repeated
    // [Software\Good] adds to the same key, and "f" has an unclosed string.
    f << "QUORVIN-REGISTRY 1\n[Software\\Good]\n\"a\"=sz:\"ok\"\n\"b\"=dword:notanumber\n\"c\"=hex:0g\n"
         "garbage line\n[unterminated\n\"d\"=sz:\"lost\"\n[Software\\Good]\n\"e\"=qword:7\n\"f\"=sz:\"open\n";
  }
  TRegistry r;
  ASSERT_TRUE(r.OpenKey("Software\\Good", false));
  EXPECT_EQ(r.GetValueNames(), (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(r.ReadString("a"), "ok");
  EXPECT_EQ(r.ReadInt64("e"), 7);
}

TEST_F(RegistryTest, ForeignFileCountsAsEmpty) {
  fs::create_directories(dir / "belvanta" / "registry");
  // A file without the store's first line reads as empty, and the first write replaces it.
  std::ofstream(dir / "belvanta" / "registry" / "HKEY_CURRENT_USER") << "\x7f" "ELF random bytes";
  TRegistry r;
  EXPECT_FALSE(r.KeyExists("Software"));
  ASSERT_TRUE(r.OpenKey("Software\\New", true));
  r.WriteString("x", "1");
  EXPECT_EQ(r.ReadString("x"), "1");
}

TEST_F(RegistryTest, KeyNamesWithBracketsSurvive) {
  TRegistry r;
  // A ']' and a '%20' inside a key name must come back unchanged from the file rather than end a
  // section or be unescaped.
  ASSERT_TRUE(r.OpenKey("Software\\Odd]Name%20", true));
  r.WriteString("v", "1");
  r.CloseKey();
  EXPECT_TRUE(r.KeyExists("Software\\Odd]Name%20"));
  ASSERT_TRUE(r.OpenKey("Software", false));
  EXPECT_EQ(r.GetKeyNames(), std::vector<std::string>{"Odd]Name%20"});
}

TEST_F(RegistryTest, AnUpdateWritesTheFileOnceWhenItEnds) {
  const fs::path file = dir / "belvanta" / "registry" / "HKEY_CURRENT_USER";
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey("Software\\Belvanta", true));
    r.WriteInteger("before", 1);
  }
  // Yields 0 when the file is missing; a different inode afterwards shows the file was replaced,
  // not rewritten in place.
  auto inode = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const ino_t first = inode();
  {
    // Writes on the current-user root are held until this object ends; the nested update below
    // only joins it.
    TRegistryUpdate update;
    TRegistry r;
    ASSERT_TRUE(r.OpenKey("Software\\Belvanta\\Quorvin", true));
    for (int i = 0; i < 16; ++i) r.WriteInteger("v" + std::to_string(i), i);
    {
      TRegistryUpdate joined;  // joins the outer update: ending it writes nothing
      r.WriteString("name", "card");
    }
    // Nothing written yet, and the file is the one from before; reads see the changes.
    EXPECT_EQ(inode(), first);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("v15"), std::string::npos);
    // A fresh object already sees the pending key, so reads come from the held changes, not the
    // file.
    EXPECT_TRUE(TRegistry().KeyExists("Software\\Belvanta\\Quorvin"));
    EXPECT_EQ(r.ReadString("name"), "card");
    // Another root is not part of the update.
    TRegistry m(TRegRoot::LocalMachine);
    // The machine root's file is written at once, showing the update covers only the current-user
    // root.
    ASSERT_TRUE(m.OpenKey("Software\\Other", true));
    EXPECT_TRUE(fs::exists(dir / "belvanta" / "registry" / "HKEY_LOCAL_MACHINE"));
  }
  EXPECT_NE(inode(), first);
  TRegistry r;
  ASSERT_TRUE(r.OpenKeyReadOnly("Software\\Belvanta\\Quorvin"));
  EXPECT_EQ(r.ReadInteger("v15"), 15);
  EXPECT_EQ(r.ReadString("name"), "card");
  EXPECT_TRUE(r.ValueExists("v0"));
  // Only the file and its lock: no temporary left beside them.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    entries += e.path().filename().string().rfind("HKEY_CURRENT_USER", 0) == 0;
  EXPECT_EQ(entries, 2);
}
