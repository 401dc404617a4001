// Settings components in the registry store: defaults, loading typed values, object subkeys,
// collections as Item0, Item1, ... and the reads with defaults.
#include <gtest/gtest.h>
#include "core/publishing.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "lang/registry_settings.h"
#include "lang/settings.h"
#include "platform/registry_store.h"

namespace QuLangTest {

using namespace XCore;
using XPlatform::TRegistry;

// A collection item with two published properties. It is used to check that collections save as
// Item0, Item1, ... subkeys and load back in the order the store lists them.
class TXTestItem : public TXCollectionItem {
  X_CLASS(TXTestItem, TXCollectionItem)
  using TXCollectionItem::TXCollectionItem;
  std::string Caption;
  int32_t Width = 0;
};
// Registers both fields as properties and names 0 as the default for Width.
X_PUBLISHED(TXTestItem) {
  p.Prop("Caption", &TXTestItem::Caption);
  p.Prop("Width", &TXTestItem::Width).Default(0);
}

// A nested persistent object published as Colors. It is saved under its own subkey and can also be
// set through a dotted value name such as Colors.Back.
class TXTestColors : public TXPersistent {
  X_CLASS(TXTestColors, TXPersistent)
  std::string Back = "white";
  double Gamma = 1.0;
};
X_PUBLISHED(TXTestColors) {
  p.Prop("Back", &TXTestColors::Back);
  p.Prop("Gamma", &TXTestColors::Gamma);
}

// A settings component with plain fields, a nested object and a collection. Loaded and Saved count
// the AfterLoad and BeforeSave calls, so tests can see which loads and saves run the hooks. lgID,
// DocType and DocVer come from TXAIni.
class TXTestIni : public TXAIni {
  X_CLASS(TXTestIni, TXAIni)
  explicit TXTestIni(TXComponent* owner = nullptr) : TXAIni(owner) {}
  // Frees the two objects that Initialize created.
  ~TXTestIni() override {
    XFree(FColors);
    XFree(FItems);
  }
  // Creates the owned objects after the base initialization; until this runs, Colors() and Items()
  // return null.
  void Initialize() override {
    TXAIni::Initialize();
    FColors = XCreate<TXTestColors>();
    FItems = XCreate<TXCollection>(TXTestItem::StaticClass());
  }
  // Restores this class's defaults after the base reset. MissingKeyAnswersFalseAndKeepsDefaults
  // shows that a load from a missing key also ends with these values.
  void Reset() override {
    TXAIni::Reset();
    ShowThumbnails = true;
    Sort = 0;
  }
  void AfterLoad() override { ++Loaded; }
  void BeforeSave() override { ++Saved; }
  bool ShowThumbnails = true;
  int32_t Sort = 0;
  int Loaded = 0, Saved = 0;
  TXTestColors* Colors() const { return FColors; }
  TXCollection* Items() const { return FItems; }

private:
  TXTestColors* FColors = nullptr;
  TXCollection* FItems = nullptr;
};
X_PUBLISHED(TXTestIni) {
  p.Prop("ShowThumbnails", &TXTestIni::ShowThumbnails).Default(true);
  p.Prop("Sort", &TXTestIni::Sort).Default(0);
  p.Prop("Colors", &TXTestIni::Colors);
  p.Prop("Items", &TXTestIni::Items);
}

namespace fs = std::filesystem;
// Ends with a backslash, so subkey names can be appended directly, as in kKey + "Items".
const std::string kKey = "Software\\Belvanta\\Quorvin\\Undelete\\";

class IniRegistry : public ::testing::Test {
protected:
  // Each test gets its own directory, named by process id and test name, with XDG_CONFIG_HOME
  // pointing at it. The tests that expect a missing key or no open command need this empty start.
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qu_ini_" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ini = XCreate<TXTestIni>();
  }
  // Frees ini first, then removes the directory.
  void TearDown() override {
    XFree(ini);
    fs::remove_all(dir);
  }
  fs::path dir;
  TXTestIni* ini = nullptr;
};

// A missing key answers false, yet the defaults come back: lgID goes from 3 to 9 and Sort from 5
// to 0. AfterLoad does not run.
TEST_F(IniRegistry, MissingKeyAnswersFalseAndKeepsDefaults) {
  ini->lgID = 3;
  ini->Sort = 5;
  EXPECT_FALSE(LoadSettings(ini, kKey));
  EXPECT_EQ(ini->lgID, 9u);
  EXPECT_TRUE(ini->ShowThumbnails);
  EXPECT_EQ(ini->Sort, 0);
  EXPECT_EQ(ini->Loaded, 0);
}

TEST_F(IniRegistry, SaveWritesStringValuesAndSubkeys) {
  ini->DocType = "dpr";
  ini->ShowThumbnails = false;
  ini->Sort = 2;
  ini->Colors()->Back = "black";
  ini->Items()->AddAs<TXTestItem>()->Caption = "first";
  ASSERT_TRUE(ini->SaveToRegistry(kKey));
  EXPECT_EQ(ini->Saved, 1);
  TRegistry r;
  ASSERT_TRUE(r.OpenKeyReadOnly(kKey));
  // lgID is written as a string although it holds a number, and the bool is written as False.
  EXPECT_EQ(r.GetValueNames(), (std::vector<std::string>{"DocType", "DocVer", "lgID", "ShowThumbnails", "Sort"}));
  EXPECT_EQ(r.GetDataType("lgID"), XPlatform::TRegDataType::rdString);
  EXPECT_EQ(r.ReadString("ShowThumbnails"), "False");
  EXPECT_EQ(r.ReadString("lgID"), "9");
  EXPECT_EQ(r.GetKeyNames(), (std::vector<std::string>{"Colors", "Items"}));
  // The leading backslash opens the path from the root; without it, the path would be taken below
  // the key that is already open.
  ASSERT_TRUE(r.OpenKeyReadOnly("\\" + kKey + "Colors"));
  EXPECT_EQ(r.ReadString("Back"), "black");
  ASSERT_TRUE(r.OpenKeyReadOnly("\\" + kKey + "Items\\Item0"));
  EXPECT_EQ(r.ReadString("Caption"), "first");
}

// Each value tests one rule. A False string sets a bool, and an integer fills Sort. A text that is
// no number leaves lgID at 9, an unknown name is ignored, and a binary value leaves DocType empty.
// A dotted name reaches the nested object, and the Colors subkey fills Gamma from a string.
TEST_F(IniRegistry, LoadsStringsAndIntegersAndSkipsWhatDoesNotFit) {
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(kKey, true));
    r.WriteString("ShowThumbnails", "False");
    r.WriteInteger("Sort", 3);
    r.WriteString("lgID", "not a number");
    r.WriteString("NoSuchSetting", "x");
    r.WriteBinary("DocType", {1, 2});
    r.WriteString("Colors.Back", "grey");  // a property path
    // Opened relative to the key already open, so this creates the Colors subkey of kKey.
    ASSERT_TRUE(r.OpenKey("Colors", true));
    r.WriteString("Gamma", "2.2");
  }
  EXPECT_TRUE(LoadSettings(ini, kKey));
  EXPECT_FALSE(ini->ShowThumbnails);
  EXPECT_EQ(ini->Sort, 3);
  EXPECT_EQ(ini->lgID, 9u);
  EXPECT_EQ(ini->DocType, "");
  EXPECT_EQ(ini->Colors()->Back, "grey");
  EXPECT_DOUBLE_EQ(ini->Colors()->Gamma, 2.2);
  EXPECT_EQ(ini->Loaded, 1);
}

TEST_F(IniRegistry, CollectionsRoundTripAndShrink) {
  for (int i = 0; i < 3; ++i) {
    auto* it = ini->Items()->AddAs<TXTestItem>();
    it->Caption = "item " + std::to_string(i);
    it->Width = 10 * i;
  }
  ASSERT_TRUE(ini->SaveToRegistry(kKey));
  TXTestIni* back = XCreate<TXTestIni>();
  ASSERT_TRUE(LoadSettings(back, kKey));
  ASSERT_EQ(back->Items()->Count(), 3);
  EXPECT_EQ(back->Items()->ItemAs<TXTestItem>(2)->Caption, "item 2");
  EXPECT_EQ(back->Items()->ItemAs<TXTestItem>(2)->Width, 20);
  XFree(back);

  // Deletes from the end so that index 1 still names the same item after the first delete.
  ini->Items()->Delete(2);
  ini->Items()->Delete(1);
  ASSERT_TRUE(ini->SaveToRegistry(kKey));
  TRegistry r;
  ASSERT_TRUE(r.OpenKeyReadOnly(kKey + "Items"));
  // Saving the shorter collection removes the Item1 and Item2 subkeys left by the earlier save.
  EXPECT_EQ(r.GetKeyNames(), std::vector<std::string>{"Item0"});
}

// Item keys are listed as strings, Item0, Item1, Item10, Item2, ..., and loaded in that order, so
// the item written eleventh comes back third.
TEST_F(IniRegistry, ElevenItemsLoadInTheStoresListingOrder) {
  for (int i = 0; i < 11; ++i) ini->Items()->AddAs<TXTestItem>()->Width = i;
  ASSERT_TRUE(ini->SaveToRegistry(kKey));
  TXTestIni* back = XCreate<TXTestIni>();
  ASSERT_TRUE(LoadSettings(back, kKey));
  ASSERT_EQ(back->Items()->Count(), 11);
  std::vector<int> order;
  for (int i = 0; i < 11; ++i) order.push_back(back->Items()->ItemAs<TXTestItem>(i)->Width);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9}));  // "Item10" lists before "Item2"
  XFree(back);
}

TEST_F(IniRegistry, PropertyPaths) {
  ini->Items()->AddAs<TXTestItem>();
  ini->Items()->AddAs<TXTestItem>();
  TXComponent owner;
  TXTestIni* sub = XCreate<TXTestIni>(&owner);
  sub->SetName("Inner");
  EXPECT_TRUE(SetPropertyPath(ini, "Items[1].Caption", "second"));
  EXPECT_EQ(ini->Items()->ItemAs<TXTestItem>(1)->Caption, "second");
  EXPECT_TRUE(SetPropertyPath(ini, "Items[x].Width", "7"));  // an index that is no number counts as 0
  EXPECT_EQ(ini->Items()->ItemAs<TXTestItem>(0)->Width, 7);
  // Three paths fail here: index 5 is past the two items, Sort is not an object, and Colors is an
  // object, not a value.
  EXPECT_FALSE(SetPropertyPath(ini, "Items[5].Caption", "x"));
  EXPECT_FALSE(SetPropertyPath(ini, "Sort.Caption", "x"));
  EXPECT_FALSE(SetPropertyPath(ini, "Colors", "x"));
  // A colon path first names an owned component, here matching inner against Inner, and then a
  // property on it.
  EXPECT_TRUE(SetPropertyPath(&owner, "inner:Sort", "4"));
  EXPECT_EQ(sub->Sort, 4);
  EXPECT_FALSE(SetPropertyPath(&owner, "Missing:Sort", "4"));
}

TEST_F(IniRegistry, ReadsWithDefaults) {
  TRegistry r;
  ASSERT_TRUE(r.OpenKey(kKey, true));
  r.WriteInteger("n", 5);
  r.WriteString("s", "text");
  // Each read gives the default when the value is missing or of the other type: a string read as
  // an integer, an integer read as a string, or a read from a registry with no key open.
  EXPECT_EQ(ReadIntegerDefault(r, "n", -1), 5);
  EXPECT_EQ(ReadIntegerDefault(r, "s", -1), -1);
  EXPECT_EQ(ReadIntegerDefault(r, "missing", -1), -1);
  EXPECT_EQ(ReadStringDefault(r, "s", "d"), "text");
  EXPECT_EQ(ReadStringDefault(r, "n", "d"), "d");
  TRegistry closed;
  EXPECT_EQ(ReadStringDefault(closed, "s", "d"), "d");
}

// The classes root is used while no per-user entry exists; once Software\Classes under the user
// key has an entry, that entry wins.
TEST_F(IniRegistry, FindOpenCommandLooksInUserClassesFirst) {
  std::string prog, params;
  EXPECT_FALSE(FindOpenCommand("jpegfile", prog, params));
  {
    TRegistry root(XPlatform::TRegRoot::ClassesRoot);
    ASSERT_TRUE(root.OpenKey("jpegfile\\shell\\open\\command", true));
    root.WriteString("", "/usr/bin/eog \"%1\"");
  }
  ASSERT_TRUE(FindOpenCommand("jpegfile", prog, params));
  // The "%1" placeholder and its quotes are dropped from the parameters, so nothing remains after
  // /usr/bin/eog.
  EXPECT_EQ(prog, "/usr/bin/eog");
  EXPECT_EQ(params, "");
  {
    TRegistry user;
    ASSERT_TRUE(user.OpenKey("Software\\Classes\\jpegfile\\shell\\open\\command", true));
    user.WriteExpandString("", "\"C:\\Program Files\\View\\view.exe\" /open \"%1\" -q");
  }
  ASSERT_TRUE(FindOpenCommand("jpegfile", prog, params));
  // A quoted program path loses its quotes, and removing "%1" from /open "%1" -q leaves two
  // spaces.
  EXPECT_EQ(prog, "C:\\Program Files\\View\\view.exe");
  EXPECT_EQ(params, "/open  -q");
}

}  // namespace QuLangTest

namespace QuLangTest {

// Round-trips the settings through memory, both plain and compressed; LoadFromStream is given no
// flag, so it must tell the two apart by itself.
TEST_F(IniRegistry, SettingsFileRoundTrip) {
  ini->DocType = "dpr";
  ini->Sort = 7;
  ini->Colors()->Back = "navy";
  for (bool compressed : {false, true}) {
    XPlatform::TMemoryStream m;
    ASSERT_TRUE(ini->SaveToStream(m, compressed));
    m.SetPosition(0);
    TXTestIni* back = XCreate<TXTestIni>();
    ASSERT_TRUE(back->LoadFromStream(m)) << compressed;
    EXPECT_EQ(back->DocType, "dpr");
    EXPECT_EQ(back->Sort, 7);
    EXPECT_EQ(back->Colors()->Back, "navy");
    XFree(back);
  }
  XPlatform::TMemoryStream junk;
  junk.WriteBuffer("not a settings file", 19);
  junk.SetPosition(0);
  // Bytes that are not settings data make the load fail.
  EXPECT_FALSE(ini->LoadFromStream(junk));
}

// The hooks run around stream and file loads and saves, a failed load included.
TEST_F(IniRegistry, SettingsStreamsAndFilesRunTheHooks) {
  fs::create_directories(dir);
  const std::string file = (dir / "settings.xml").string();
  struct Step {
    const char* What;
    std::function<bool()> Run;
    bool Answer;
    int Loaded, Saved;
  };
  XPlatform::TMemoryStream m, junk;
  junk.WriteBuffer("junk", 4);
  // Loaded and Saved are running totals, so each row holds the counts after that step; both the
  // junk load and the missing-file load add one to Loaded.
  const Step steps[] = {
      {"save to a stream", [&] { return ini->SaveToStream(m, false); }, true, 0, 1},
      {"load from it", [&] { m.SetPosition(0); return ini->LoadFromStream(m); }, true, 1, 1},
      {"load junk", [&] { junk.SetPosition(0); return ini->LoadFromStream(junk); }, false, 2, 1},
      {"load a missing file", [&] { return ini->LoadFromFile(file); }, false, 3, 1},
      {"save to a file", [&] { return ini->SaveToFile(file); }, true, 3, 2},
      {"load the file", [&] { return ini->LoadFromFile(file); }, true, 4, 2},
  };
  for (const Step& st : steps) {
    EXPECT_EQ(st.Run(), st.Answer) << st.What;
    EXPECT_EQ(ini->Loaded, st.Loaded) << st.What;
    EXPECT_EQ(ini->Saved, st.Saved) << st.What;
  }
}

// Saving over an existing settings file swaps the whole new file in; a link under the name is
// never written through, and no temporary is left behind.
TEST_F(IniRegistry, SettingsFilesAreReplacedWholeAndNeverThroughALink) {
  fs::create_directories(dir);
  const std::string file = (dir / "settings.xml").string();
  ini->Sort = 1;
  ASSERT_TRUE(ini->SaveToFile(file));
  ini->Sort = 2;
  // The second save replaces the first file, and loading it back gives Sort 2.
  ASSERT_TRUE(ini->SaveToFile(file, true));
  TXTestIni* back = XCreate<TXTestIni>();
  ASSERT_TRUE(back->LoadFromFile(file));
  EXPECT_EQ(back->Sort, 2);
  XFree(back);

  const fs::path victim = dir / "victim";
  { std::ofstream(victim) << "keep me"; }
  const std::string link = (dir / "linked.xml").string();
  fs::create_symlink(victim, link);
  // Saving to a name that is a symlink fails, the target keeps its text, and the link stays a
  // link.
  EXPECT_FALSE(ini->SaveToFile(link));
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
  EXPECT_TRUE(fs::is_symlink(link));
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    ++entries;
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  // Three entries remain, settings.xml, victim and linked.xml, and none has .tmp in its name.
  EXPECT_EQ(entries, 3);
}

}  // namespace QuLangTest
