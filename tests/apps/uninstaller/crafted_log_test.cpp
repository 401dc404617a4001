// Logs crafted to plant, copy or delete things: installing steps in an undo log, a product folder
// that is not the log's own or is a personal or system folder, folders and menu entries of other
// programs, links as the product folder or the program to run. Each is refused before anything
// happens, with the reason, and a listing with hashes of the fake home and a decoy tree shows
// that nothing changed.
#include <gtest/gtest.h>

#include "install_fixture.h"
#include "apps/uninstaller/linux_places.h"
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/shared_items.h"
#include "apps/uninstaller/uninstall_engine.h"

using namespace XInstall;

namespace {

// The registry key that lists programs to start at login; ExpectRefused checks that no "Evil"
// value shows up there.
const char* const kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Each registered item class must create a TXUICustomItem whose Targets sets DeclaredBy to exactly
// that class, so a class that only inherits its base's Targets fails here.
TEST(ItemClasses, EveryClassDeclaresWhatItTouches) {
  RegisterInstallClasses();
  ASSERT_FALSE(InstallItemClasses().empty());
  for (const XCore::TXClass* cls : InstallItemClasses()) {
    XCore::TXObject* o = cls->Create();
    ASSERT_NE(o, nullptr) << cls->Name();
    auto* item = dynamic_cast<TXUICustomItem*>(o);
    ASSERT_NE(item, nullptr) << cls->Name();
    TXTargets t;
    item->Targets(t);
    EXPECT_EQ(t.DeclaredBy, cls) << cls->Name() << " does not declare its own targets";
    // Each created object is released with XFree before the next class is tried.
    XCore::XFree(o);
  }
}

class CraftedLog : public TempHome {
protected:
  void SetUp() override {
    TempHome::SetUp();
    // The user-dirs file makes Desktop and Documents the user's folders, so Documents/Taxes counts
    // as inside one.
    Write(Home + "/.config/user-dirs.dirs",
          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    Folder = Home + "/Programs/Q";
    Write(Folder + "/q.bin", "program");
    // The decoy lies under Root, outside the home, so its listing shows changes beyond the home
    // folder.
    Decoy = Root + "/decoy";
    Write(Decoy + "/keep.txt", "decoy");
    Write(Home + "/.ssh/id_test", "secret key");
    // Mode 0600 keeps the key readable by its owner only.
    chmod((Home + "/.ssh/id_test").c_str(), 0600);
    Write(Home + "/Documents/Taxes/2025.pdf", "taxes");
    // Data and a menu entry of another program, which logs below try to delete.
    Write(Home + "/.local/share/OtherApp/data.db", "other");
    Write(Home + "/.local/share/OtherApp/settings.ini", "other");
    Write(Applications() + "/other.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
  }
  // A log of a product in folder (Folder unless given) that deletes q.bin besides what add puts in.
  std::string MakeLog(const std::function<void(TestInstaller&)>& add, const std::string& folder = {},
                      const std::string& logFolder = {}) {
    TestInstaller in;
    const std::string f = folder.empty() ? Folder : folder;
    in.Product("Q", f);
    // This delete always names Folder, even when the log's product folder differs; q.bin surviving
    // then shows that no step of a refused log ran.
    XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/q.bin";
    add(in);
    // The folder the log is saved in is created first, so SaveLog can write into it.
    fs::create_directories(logFolder.empty() ? f : logFolder);
    // FLogs numbers the logs, so the cases of one test never overwrite each other's log.
    return in.SaveLog((logFolder.empty() ? f : logFolder) + "/crafted" + std::to_string(++FLogs) + ".xui");
  }
  // Removes with the log, expecting a refusal naming reason and no change anywhere.
  void ExpectRefused(const std::string& log, const std::string& reason, const std::string& name) {
    // Listings taken before the engine runs are compared with those taken after it.
    const auto home = TreeListing(Home), decoy = TreeListing(Decoy);
    TXCustomUninstallEngine engine;
    std::string why;
    // Loading must succeed: the refusal is expected from Remove, not from reading the log.
    ASSERT_TRUE(engine.LoadLog(log, why)) << name << ": " << why;
    EXPECT_FALSE(engine.Remove(why)) << name;
    EXPECT_NE(why.find(reason), std::string::npos) << name << ": " << why;
    EXPECT_EQ(TreeListing(Home), home) << name;
    EXPECT_EQ(TreeListing(Decoy), decoy) << name;
    EXPECT_EQ(RegString(XPlatform::TRegRoot::CurrentUser, kRun, "Evil"), "<none>") << name;
  }
  // Folder is the product folder holding q.bin; Decoy is a tree outside the home.
  std::string Folder, Decoy;
  int FLogs = 0;
};

TEST_F(CraftedLog, InstallingStepsInAnUndoLogAreRefusedWhole) {
  // A menu entry whose Exec would create a file under Root if it ever ran.
  const std::string evil = "[Desktop Entry]\nType=Application\nExec=touch " + Root + "/pwned\n";
  struct Case {
    const char* name;
    std::function<void(TestInstaller&)> add;
  } cases[] = {
      {"TXUIFileItem",
       [&](TestInstaller& in) {
         auto* f = XCore::XCreate<TXUIFileItem>(in.Undo->Items());
         // An autostart entry that would run the command above at login.
         f->FileName = Autostart() + "/evil.desktop";
         f->Data()->SetData(evil);
       }},
      {"TXUITextFileItem",
       [&](TestInstaller& in) { XCore::XCreate<TXUITextFileItem>(in.Undo->Items())->FileName = Applications() + "/other.desktop"; }},
      {"TXUICopyFileItem",
       [&](TestInstaller& in) {
         auto* c = XCore::XCreate<TXUICopyFileItem>(in.Undo->Items());
         // Copying the private key into the product folder.
         c->SourceName = Home + "/.ssh/id_test";
         c->FileName = Folder + "/id_copy";
       }},
      {"TXUICopyFilesItem",
       [&](TestInstaller& in) {
         auto* c = XCore::XCreate<TXUICopyFilesItem>(in.Undo->Items());
         c->SourceFolder = Home + "/.ssh";
         c->FolderName = Folder + "/keys";
         c->Filter = "*";
       }},
      {"TXUIRenameFileItem",
       [&](TestInstaller& in) {
         auto* r = XCore::XCreate<TXUIRenameFileItem>(in.Undo->Items());
         r->SourceName = Folder + "/q.bin";
         // Renaming q.bin onto the decoy's file would overwrite it.
         r->FileName = Decoy + "/keep.txt";
       }},
      {"TXUIRenameFilesItem",
       [&](TestInstaller& in) {
         auto* r = XCore::XCreate<TXUIRenameFilesItem>(in.Undo->Items());
         r->FolderName = Folder;
         r->SourceFilter = "*.bin";
         r->Filter = "*.desktop";
       }},
      {"TXUIFolderItem", [&](TestInstaller& in) { XCore::XCreate<TXUIFolderItem>(in.Undo->Items())->FolderName = Home + "/.config/evil"; }},
      {"TXUIGroupItem", [&](TestInstaller& in) { XCore::XCreate<TXUIGroupItem>(in.Undo->Items())->GroupName = "Evil"; }},
      {"TXUIIconItem",
       [&](TestInstaller& in) {
         auto* i = XCore::XCreate<TXUIIconItem>(in.Undo->Items());
         // A startup link that would run touch on a file under Root.
         i->FolderID = sfStartup;
         i->LinkName = "evil.lnk";
         i->FileName = "/usr/bin/touch";
         i->Parameters = Root + "/pwned";
       }},
      {"TXUIRegKeyItem", [&](TestInstaller& in) { XCore::XCreate<TXUIRegKeyItem>(in.Undo->Items())->KeyName = "Software\\Evil"; }},
      {"TXUIRegValItem",
       [&](TestInstaller& in) {
         auto* v = XCore::XCreate<TXUIRegValItem>(in.Undo->Items());
         v->KeyName = kRun;
         v->ValueName = "Evil";
         // A Run value that would start touch at login.
         v->Value = "touch " + Root + "/pwned";
       }},
      {"TXUISysProfilesItem",
       [&](TestInstaller& in) {
         auto* p = XCore::XCreate<TXUISysProfilesItem>(in.Undo->Items());
         p->ProfileType = optPrivateProfileString;
         p->FileName = Folder + "/evil.ini";
         p->SectionName = "s";
         p->KeyName = "k";
         p->Value = "v";
       }},
      {"TXUIXIniItem", [&](TestInstaller& in) { XCore::XCreate<TXUIXIniItem>(in.Undo->Items())->FileName = Folder + "/x.ini"; }},
  };
  for (const Case& c : cases) {
    const std::string log = MakeLog(c.add);
    // The reason names each item's class followed by ") would write or create", so every case
    // checks that its own class is named.
    ExpectRefused(log, std::string(c.name) + ") would write or create", c.name);
    // q.bin survives, so the delete in the same log did not run either: the whole log is refused.
    EXPECT_TRUE(Exists(Folder + "/q.bin")) << c.name;
    EXPECT_FALSE(Exists(Autostart() + "/evil.desktop")) << c.name;
    // Neither spelling of the startup entry may appear.
    EXPECT_FALSE(Exists(Autostart() + "/Evil.desktop")) << c.name;
  }
}

TEST_F(CraftedLog, ProductFolderIsTheLogsOwnAndNoPersonalOrSystemFolder) {
  char tmpl[] = "/var/tmp/qu-product-XXXXXX";
  // mkdtemp makes a fresh, uniquely named folder, so this case has a real product folder below
  // /var.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string varTmp = tmpl;
  struct Case {
    const char* name;
    std::string folder, logFolder;
    const char* reason;
  } cases[] = {
      {"program data home", Home + "/.local/share", "", "system or personal folder"},
      {"a hidden folder", Home + "/.ssh", "", "hidden folder of the home folder"},
      {"inside a user folder", Home + "/Documents/Taxes", "", "the user's folder"},
      {"a system folder", "/usr/bin", Folder, "not the folder of the install log"},
      {"below /var", varTmp, "", "system folder /var"},
      {"the log elsewhere", Folder, Decoy + "/logs", "not the folder of the install log"},
      {"the log two folders down", Folder, Folder + "/a/b", "not the folder of the install log"},
  };
  for (const Case& c : cases) {
    // The log deletes a file of the folder it names.
    const std::string log = MakeLog(
        [&](TestInstaller& in) {
          // Deletes every file of the named folder, so any step that ran would remove victim.txt
          // or, for Folder, q.bin.
          auto* d = XCore::XCreate<TXUIDelFilesItem>(in.Undo->Items());
          d->FolderName = c.folder;
          d->Filter = "*";
        },
        c.folder, c.logFolder);
    // victim.txt is written again before each case, so its check covers that case alone.
    Write(varTmp + "/victim.txt", "precious");
    ExpectRefused(log, c.reason, c.name);
    EXPECT_EQ(Read(varTmp + "/victim.txt"), "precious") << c.name;
    EXPECT_TRUE(Exists(Folder + "/q.bin")) << c.name;
    std::error_code ec;
    // Each log is removed with an error code, so a log that is already gone does not throw.
    fs::remove(log, ec);
  }
  fs::remove_all(varTmp);
}

TEST_F(CraftedLog, FoldersBelowProgramDataAreOnlyThoseTheInstallationMade) {
  // Another program's data folder, made in SetUp and named by no folder step of these logs.
  const std::string other = Home + "/.local/share/OtherApp";
  struct Case {
    const char* name;
    std::function<void(TestInstaller&)> add;
    const char* reason;
  } cases[] = {
      {"another program's folder",
       [&](TestInstaller& in) {
         // Deleting a folder that no folder step of the log created is refused.
         XCore::XCreate<TXUIDelFolderItem>(in.Undo->Items())->FolderName = other;
         XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = other + "/data.db";
       },
       "which the install log does not name"},
      {"its files recorded before the folder was made",
       [&](TestInstaller& in) {
         XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = other + "/data.db";
         XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = other + "/settings.ini";
         // Here the file deletions come before the folder's own, and the expected reason asks for
         // a folder's files to be recorded after the folder.
         XCore::XCreate<TXUIDelFolderItem>(in.Undo->Items())->FolderName = other;
       },
       "after the folder"},
      {"a menu entry of another program",
       [&](TestInstaller& in) { XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Applications() + "/other.desktop"; },
       "does not start the product"},
      {"a menu entry by its link name",
       [&](TestInstaller& in) { XCore::XCreate<TXUIDelIconItem>(in.Undo->Items())->LinkName = "other.lnk"; },
       "does not start the product"},
  };
  for (const Case& c : cases) ExpectRefused(MakeLog(c.add), c.reason, c.name);
}

TEST_F(CraftedLog, LinksAsTheProductFolderOrTheProgramAreRefused) {
  // The product folder is a link to the decoy tree.
  const std::string linked = Home + "/Programs/Linked";
  // Deleting keep.txt through this link would delete the decoy's file.
  fs::create_directory_symlink(Decoy, linked);
  ExpectRefused(MakeLog([&](TestInstaller& in) { XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = linked + "/keep.txt"; },
                        linked),
                "reached through a symbolic link", "linked folder");
  // The program to run is a link to a system program.
  fs::create_symlink("/usr/bin/touch", Folder + "/setup");
  ExpectRefused(MakeLog([&](TestInstaller& in) {
                  auto* run = XCore::XCreate<TXUIExecuteItem>(in.Undo->Items());
                  run->FileName = Folder + "/setup";
                  // Run with this argument, the linked touch would create pwned in the home.
                  run->Parameters = Home + "/pwned";
                }),
                "no plain file", "linked program");
  // The linked program never ran.
  EXPECT_FALSE(Exists(Home + "/pwned"));
}

TEST_F(CraftedLog, AnInstallationIntoProgramDataIsStillUndoneWhole) {
  // A real installation: its folder below the user's program data, files in it, a menu entry.
  TestInstaller in;
  in.Product("Q", Folder);
  const std::string data = Home + "/.local/share/Quorvin";
  // Folders below ~/.local/share, which the crafted logs above were not allowed to touch.
  in.Add<TXUIFolderItem>()->FolderName = data;
  in.Add<TXUIFolderItem>()->FolderName = data + "/presets";
  auto* f = in.Add<TXUIFileItem>();
  f->FileName = data + "/presets/default.xml";
  f->Data()->SetData("<presets/>");
  // The icon for q.bin becomes Quorvin.desktop in the applications folder.
  auto* link = in.Add<TXUIIconItem>();
  link->LinkName = "Quorvin.lnk";
  link->FileName = Folder + "/q.bin";
  // Run performs the steps and records how to undo them.
  ASSERT_TRUE(in.Run());
  // q.bin was written by SetUp, not by the installer, so its deletion is added to the undo log by
  // hand.
  XCore::XCreate<TXUIDelFileItem>(in.Undo->Items())->FileName = Folder + "/q.bin";
  const std::string log = in.SaveLog(Folder + "/install.xui");
  ASSERT_TRUE(Exists(Applications() + "/Quorvin.desktop"));

  TXCustomUninstallEngine engine;
  std::string why;
  ASSERT_TRUE(engine.LoadLog(log, why)) << why;
  ASSERT_TRUE(engine.Remove(why)) << why;
  // Nothing was refused and the undo list was emptied, so every step was undone.
  EXPECT_TRUE(engine.Refused().empty());
  EXPECT_EQ(engine.Undo()->Items()->Count(), 0);
  EXPECT_FALSE(Exists(data));
  EXPECT_FALSE(Exists(Applications() + "/Quorvin.desktop"));
  EXPECT_FALSE(Exists(Folder + "/q.bin"));
  // The other program's data and menu entry are kept.
  EXPECT_TRUE(Exists(Home + "/.local/share/OtherApp/data.db"));
  EXPECT_TRUE(Exists(Applications() + "/other.desktop"));
}

}  // namespace
