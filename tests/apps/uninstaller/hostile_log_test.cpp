// Logs that name places outside the installation, or that are not what they claim, are refused
// with a message and nothing is removed.
#include <gtest/gtest.h>

#include "install_fixture.h"
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/uninstall_engine.h"
#include "formats/container.h"

using namespace XInstall;

namespace {

class HostileLog : public TempHome {
protected:
  void SetUp() override {
    TempHome::SetUp();
    // Folder lies two levels below Home, so Folder + "/../../victim.txt" lands on Home/victim.txt.
    Folder = Home + "/Programs/Q";
    Write(Folder + "/q.bin", "program");
    Write(Home + "/victim.txt", "precious");
  }
  // A log whose product lives in Folder; it deletes Folder/q.bin (harmless) besides what the case
  // adds, so that "nothing removed" can be seen.
  TestInstaller& Base(TestInstaller& in, const std::string& folder) {
    in.Product("Q", folder);
    // This harmless item comes first in every log and the hostile item comes after it. If q.bin is
    // still there afterwards, the whole log was refused up front rather than run until the bad
    // item.
    XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/q.bin";
    return in;
  }
  std::string Folder;
};

TEST_F(HostileLog, PathsOutsideTheInstallationAreRefusedAndNothingIsRemoved) {
  // Folder/link points back at Home, so Folder/link/victim.txt reads as a path inside Folder but
  // reaches the victim. Only a check that looks at links on the way can catch it.
  fs::create_directory_symlink(Home, Folder + "/link");
  struct Case {
    const char* name;
    std::function<void(TestInstaller&)> add;
    std::string folder;  // empty: Folder
    const char* reason;
  } cases[] = {
      {"dot-dot", [&](TestInstaller& in) { XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/../../victim.txt"; },
       "", "\"..\""},
      {"absolute elsewhere", [&](TestInstaller& in) { XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Home + "/victim.txt"; },
       "", "outside"},
      {"relative", [&](TestInstaller& in) { XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = "victim.txt"; },
       "", "not an absolute path"},
      {"a NUL", [&](TestInstaller& in) { XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + std::string("/q.bin\0x", 8); },
       "", "NUL character"},
      {"through a link", [&](TestInstaller& in) { XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/link/victim.txt"; },
       "", "symbolic link"},
      {"pattern elsewhere",
       [&](TestInstaller& in) {
         auto* f = XCore::XCreate<TXUIDelFilesItem>(in.Undo->Items());
         f->FolderName = Home;
         f->Filter = "*.*";
       },
       "", "outside"},
      {"home as the product's folder", [](TestInstaller&) {}, "HOME", "system or personal folder"},
      {"a made folder outside", [&](TestInstaller& in) { XCore::XCreate<TXUIDelFolderItem>(in.Undo->Items())->FolderName = Home + "/stuff"; },
       "", "outside"},
      {"a whole registry tree", [](TestInstaller& in) { XCore::XCreate<TXUIDelRegKeyItem>(in.Undo->Items())->KeyName = "Software"; },
       "", "top-level"},
  };
  for (const Case& c : cases) {
    TestInstaller in;
    // The "HOME" marker makes the product's own folder the home folder. That case adds no item, so
    // the refusal must come from checking the product folder itself.
    Base(in, c.folder == "HOME" ? Home : Folder);
    c.add(in);
    // Each case writes its own log inside Folder, named after the case, e.g. "dot-dot.xui".
    const std::string log = in.SaveLog(Folder + "/" + std::string(c.name) + ".xui");
    TXCustomUninstallEngine engine;
    std::string why;
    // These logs are well formed, so loading must succeed. The refusal is expected from Remove,
    // which has to reject the log and name the reason before any deletion happens.
    ASSERT_TRUE(engine.LoadLog(log, why)) << c.name << ": " << why;
    EXPECT_FALSE(engine.Remove(why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ(Read(Home + "/victim.txt"), "precious") << c.name;
    EXPECT_TRUE(Exists(Folder + "/q.bin")) << c.name;
  }
}

// The checked path Folder/data/victim.txt is inside Folder and nothing at Folder/data exists while
// CheckLog runs. Only afterwards does Folder/data become a link to Home, so the link can be seen
// only at the moment of deletion.
TEST_F(HostileLog, LinkPlantedAfterTheCheckIsRefusedAtRemoval) {
  TestInstaller in;
  Base(in, Folder);
  XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/data/victim.txt";
  const std::string log = in.SaveLog(Folder + "/late.xui");
  TXCustomUninstallEngine engine;
  std::string why;
  ASSERT_TRUE(engine.LoadLog(log, why)) << why;
  ASSERT_TRUE(engine.CheckLog(why)) << why;
  // Planted between CheckLog and Remove, so an earlier check alone could not have refused it.
  fs::create_directory_symlink(Home, Folder + "/data");
  // A refusal found at deletion time does not fail Remove. It is recorded in Refused() and the
  // remaining items still run.
  ASSERT_TRUE(engine.Remove(why)) << why;
  EXPECT_EQ(Read(Home + "/victim.txt"), "precious");
  ASSERT_EQ(engine.Refused().size(), 1u);
  EXPECT_NE(engine.Refused()[0].find("symbolic link"), std::string::npos) << engine.Refused()[0];
  EXPECT_FALSE(Exists(Folder + "/q.bin"));  // the rest of the log went on
}

// These logs fail while being read: LoadLog returns false with a reason and leaves the engine's
// undo object empty.
TEST_F(HostileLog, LogsThatAreNotWhatTheyClaimAreNotRead) {
  struct Case {
    const char* name;
    std::function<std::string()> make;
    const char* reason;
  } cases[] = {
      {"too many items",
       [&] {
         TestInstaller in;
         Base(in, Folder);
         // Base already adds one item, so kMaxLogItems more puts the log exactly one item over the
         // limit.
         for (int i = 0; i < kMaxLogItems; ++i) XCore::XCreate<TXUIDelXIniItem>(in.Undo->Items());
         return in.SaveLog(Root + "/many.xui");
       },
       "more than"},
      {"an item of another class",
       [&] {
         TestInstaller in;
         Base(in, Folder);
         // TXStringItem is not a removing item, and the refusal message must name the class.
         XCore::XCreate<XLumen::TXStringItem>(in.Undo->Items())->Text = "x";
         return in.SaveLog(Root + "/class.xui");
       },
       "TXStringItem"},
      {"an item text that inflates beyond any step",
       [&] {
         TestInstaller in;
         Base(in, Folder);
         // 5 << 20 is 5,242,880 characters in one file name.
         XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/" + std::string(5 << 20, 'a');
         return in.SaveLog(Root + "/large.xui");
       },
       "larger than any install step"},
      {"another object on top",
       [&] {
         // A design object is saved as the top object of the "Data" group, where an undo object is
         // expected.
         TXUIDesignObject* design = XCore::XCreate<TXUIDesignObject>();
         XCore::TXRStreamFiler filer;
         filer.AddGroup<XCore::TXRStreamFilerGroup>("Data", design, nullptr);
         XPlatform::TMemoryStream m;
         EXPECT_TRUE(filer.SaveToStream(m));
         XCore::XFree(design);
         const std::string path = Root + "/top.xui";
         Write(path, std::string(m.Bytes().begin(), m.Bytes().end()));
         return path;
       },
       "not an undo object"},
      {"no container",
       [&] {
         // 4096 bytes of 'A' have none of the container's layout.
         Write(Root + "/text.xui", std::string(4096, 'A'));
         return Root + "/text.xui";
       },
       "not an install log"},
  };
  for (const Case& c : cases) {
    const std::string path = c.make();
    TXCustomUninstallEngine engine;
    std::string why;
    EXPECT_FALSE(engine.LoadLog(path, why)) << c.name;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ(engine.Undo()->Items()->Count(), 0) << c.name;
    // After a failed load the undo object holds no items, so Remove has nothing to do, succeeds,
    // and leaves q.bin in place.
    ASSERT_TRUE(engine.Remove(why)) << c.name;  // an empty log removes nothing
    EXPECT_TRUE(Exists(Folder + "/q.bin")) << c.name;
  }
}

}  // namespace
