// Install into a temporary home, save the log, let the removal engine undo it, and look at what
// is left.
#include <gtest/gtest.h>

#include "install_fixture.h"
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/shared_items.h"
#include "apps/uninstaller/uninstall_engine.h"

using namespace XInstall;
using XPlatform::TRegRoot;

namespace {

// kKey is the product's own key. Values under kRun become autostart .desktop files, as the check
// of QuorvinTray.desktop shows.
const char* const kKey = "Software\\Belvanta\\Quorvin\\Undelete";
const char* const kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// InstallProduct sets Folder before calling Product, so "<install>" expands to this folder in
// every item added after it.
class Removal : public TempHome {
protected:
  // A typical installation: folders, files (one a help file), a menu folder with a link, a
  // desktop link, a registry key with a value, and a start-up entry.
  void InstallProduct(TestInstaller& in) {
    Folder = Home + "/Programs/Quorvin Undelete";
    in.Product("Belvanta Quorvin Undelete", Folder);
    in.Ctx.WantDesktopIcon = true;
    in.Add<TXUIFolderItem>()->FolderName = "<install>";
    in.Add<TXUIFolderItem>()->FolderName = "<install>/Help";
    auto* exe = in.Add<TXUIFileItem>();
    exe->FileName = "<install>/quorvinundelete";
    exe->Data()->SetData("#!/bin/sh\nexit 0\n");
    exe->Data()->TimeStamp = 45000.5;
    auto* help = in.Add<TXUIFileItem>();
    help->FileName = "<install>/Help/guide.hlp";
    help->Data()->SetData("help");
    in.Add<TXUIGroupItem>()->GroupName = "Quorvin Undelete";
    auto* link = in.Add<TXUIIconItem>();
    // The name ends in .lnk, yet the installed link is found as a .desktop file inside the menu
    // folder, as the check of menuLink shows.
    link->LinkName = "Quorvin Undelete/Quorvin Undelete.lnk";
    link->FileName = "<install>/quorvinundelete";
    auto* desk = in.Add<TXUIIconItem>();
    desk->IsDesktop = true;
    desk->LinkName = "Quorvin Undelete.lnk";
    desk->FileName = "<install>/quorvinundelete";
    in.Add<TXUIRegKeyItem>()->KeyName = kKey;
    auto* val = in.Add<TXUIRegValItem>();
    val->KeyName = kKey;
    val->ValueName = "lgID";
    val->Value = "9";
    auto* run = in.Add<TXUIRegValItem>();
    run->KeyName = kRun;
    run->ValueName = "QuorvinTray";
    // After expansion the autostart file's Exec line holds the real folder path, as checked
    // further down.
    run->Value = "\"<install>/quorvinundelete\" /tray";
    // Add marks each item SaveUndo, so every successful step records its inverse for the log.
    ASSERT_TRUE(in.Run());
  }
  std::string Folder;
};

// After installing and logging, the user and other programs make changes of their own. Removal
// must undo exactly the logged steps, keep everything else, and report progress.
TEST_F(Removal, UndoesEveryRecordedStepAndNothingElse) {
  TestInstaller in;
  InstallProduct(in);
  const std::string menuLink = Applications() + "/Quorvin Undelete/Quorvin Undelete.desktop";
  ASSERT_TRUE(Exists(Folder + "/quorvinundelete"));
  ASSERT_TRUE(Exists(menuLink));
  ASSERT_TRUE(Exists(Home + "/Desktop/Quorvin Undelete.desktop"));
  ASSERT_NE(Read(Autostart() + "/QuorvinTray.desktop").find("Exec=\"" + Folder + "/quorvinundelete\" /tray"),
            std::string::npos);
  ASSERT_EQ(RegString(TRegRoot::CurrentUser, kKey, "lgID"), "9");
  const std::string log = in.SaveLog(Folder + "/install.xui");

  // What the user and other programs did meanwhile.
  Write(Folder + "/Help/guide.gid", "index");  // made by the help viewer
  Write(Folder + "/my notes.txt", "mine");
  Write(Autostart() + "/other.desktop", "[Desktop Entry]\nExec=/usr/bin/other\n");
  // Same program, different letter case and arguments; it is still removed, because it would start
  // a deleted file.
  Write(Autostart() + "/tray-copy.desktop",
        "[Desktop Entry]\nExec=" + XCore::XUpperCase(Folder) + "/QUORVINUNDELETE --min\n");
  {
    // Software\Belvanta\Keep sits beside the product's key; it must outlive the removal of kKey.
    XPlatform::TRegistry reg(TRegRoot::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("Software\\Belvanta\\Keep", true));
    reg.WriteString("Mine", "x");
  }

  TXCustomUninstallEngine engine;
  std::string why;
  ASSERT_TRUE(engine.LoadLog(log, why)) << why;
  std::vector<std::pair<int, int>> progress;
  engine.OnProgress = [&](TXUISection s, int percent, const std::string&) { progress.emplace_back(s, percent); };
  // The count is taken before Remove, since afterwards only the failed folder item remains in the
  // undo object.
  const int count = engine.Undo()->Items()->Count();
  ASSERT_TRUE(engine.Remove(why)) << why;

  EXPECT_FALSE(Exists(Folder + "/quorvinundelete"));
  EXPECT_FALSE(Exists(Folder + "/Help"));  // guide.hlp took guide.gid with it, then the folder went
  EXPECT_FALSE(Exists(menuLink));
  EXPECT_FALSE(Exists(Applications() + "/Quorvin Undelete"));
  EXPECT_FALSE(Exists(Home + "/Desktop/Quorvin Undelete.desktop"));
  EXPECT_FALSE(Exists(Autostart() + "/QuorvinTray.desktop"));
  EXPECT_FALSE(Exists(Autostart() + "/tray-copy.desktop"));  // started a deleted file
  EXPECT_EQ(RegString(TRegRoot::CurrentUser, kKey, "lgID"), "<none>");
  EXPECT_FALSE(XPlatform::TRegistry(TRegRoot::CurrentUser).KeyExists(kKey));

  EXPECT_EQ(Read(Folder + "/my notes.txt"), "mine");
  EXPECT_TRUE(Exists(Autostart() + "/other.desktop"));
  EXPECT_EQ(RegString(TRegRoot::CurrentUser, "Software\\Belvanta\\Keep", "Mine"), "x");
  // The product's folder holds the user's file, so its removal failed and stays in the log.
  ASSERT_EQ(engine.Undo()->Items()->Count(), 1);
  auto* left = dynamic_cast<TXUIDelFolderItem*>(engine.Undo()->Item(0));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->FolderName, Folder);
  EXPECT_TRUE(engine.Refused().empty());

  // There is one report before the first step plus one per item. Items are undone from the last
  // recorded back to the first, so the first step is index count-1 in the registry section and the
  // last is the product's folder, which was made first.
  ASSERT_EQ(progress.size(), static_cast<size_t>(count) + 1);
  EXPECT_EQ(progress.front(), std::make_pair(int(isReg), 0));
  EXPECT_EQ(progress[1].second, TXCustomUninstallEngine::ProgressPercent(count, count - 1));
  EXPECT_EQ(progress.back().second, 100);
  EXPECT_EQ(progress.back().first, int(isFolder));  // the product's folder goes last
}

// Of the three clean folders, only "<install>" expands to a folder inside the installation. The
// other two are outside it: Documents directly, and the "../" path by climbing out of Folder.
TEST_F(Removal, LeftOverFoldersAreOfferedOnlyInsideTheInstallation) {
  TestInstaller in;
  InstallProduct(in);
  XInstall::TXUIAppItem* app = in.Install->App(0);
  app->optCleanFolders = true;
  app->CleanFolders = {"<install>", Home + "/Documents", "<install>/../elsewhere"};
  const std::string log = in.SaveLog(Folder + "/install.xui");
  Write(Folder + "/Data/found.jpg", "jpeg");
  Write(Home + "/Documents/keep.txt", "keep");

  TXCustomUninstallEngine engine;
  std::string why;
  ASSERT_TRUE(engine.LoadLog(log, why)) << why;
  ASSERT_TRUE(engine.Remove(why)) << why;
  EXPECT_EQ(engine.OfferedCleanFolders(), std::vector<std::string>{Folder});
  // A folder that was not offered is refused, and its file stays.
  EXPECT_FALSE(engine.DeleteLeftOver(Home + "/Documents"));
  EXPECT_TRUE(Exists(Home + "/Documents/keep.txt"));
  // The offered folder goes with everything left in it, including Data/found.jpg and the log file.
  EXPECT_TRUE(engine.DeleteLeftOver(Folder));
  EXPECT_FALSE(Exists(Folder));
}

TEST_F(Removal, TargetsAlreadyGone) {
  // File, link and menu-folder removal count a missing target as removed; folder removal fails.
  TXUIContext ctx;
  TXUIDelFileItem file;
  file.FileName = Home + "/gone/file.txt";
  TXUIDelIconItem icon;
  icon.LinkName = "Gone.lnk";
  // Link and menu-folder items are expanded against the context before executing, as Run does for
  // installing items.
  icon.Expand(ctx);
  TXUIDelGroupItem group;
  group.GroupName = "Gone";
  group.Expand(ctx);
  TXUIDelFolderItem folder;
  folder.FolderName = Home + "/gone";
  EXPECT_TRUE(file.Execute(ctx));
  EXPECT_TRUE(icon.Execute(ctx));
  EXPECT_TRUE(group.Execute(ctx));
  EXPECT_FALSE(folder.Execute(ctx));
}

TEST_F(Removal, PatternDeletionWalksSubfoldersAndKeepsOtherFiles) {
  const std::string dir = Home + "/Programs/Q";
  for (const char* f : {"a.dat", "b.DAT", "c.log", "sub/d.dat", "sub/e.txt", "sub/deeper/f.log", "g.txt"})
    Write(dir + "/" + f, "x");
  fs::create_directories(dir + "/x.dat");  // a folder that matches stays
  TXUIContext ctx;
  TXUIDelFilesItem item;
  item.FolderName = dir;
  // Patterns are separated by "; ". The match ignores letter case, so b.DAT goes, and only files
  // are removed.
  item.Filter = "*.dat; *.log";
  item.IncludeSubFolders = true;
  EXPECT_TRUE(item.Execute(ctx));
  for (const char* gone : {"a.dat", "b.DAT", "c.log", "sub/d.dat", "sub/deeper/f.log"})
    EXPECT_FALSE(Exists(dir + "/" + gone)) << gone;
  for (const char* kept : {"sub/e.txt", "g.txt", "x.dat"}) EXPECT_TRUE(Exists(dir + "/" + kept)) << kept;
}

TEST_F(Removal, LocalMachineRootFallsBackToTheUserWithoutAdministratorRights) {
  // The same value is written under both roots so each pass can show which root lost it.
  for (TRegRoot root : {TRegRoot::CurrentUser, TRegRoot::LocalMachine}) {
    XPlatform::TRegistry reg(root);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("Shared", "1");
  }
  for (bool admin : {false, true}) {
    TXUIContext ctx;
    // Without administrator rights a LocalMachine item acts on CurrentUser and leaves the
    // LocalMachine value in place; with rights it removes the LocalMachine value.
    ctx.IsAdmin = [admin] { return admin; };
    TXUIDelRegValItem item;
    item.RootID = rkLocalMachine;
    item.KeyName = kKey;
    item.ValueName = "Shared";
    EXPECT_TRUE(item.Execute(ctx));
    const TRegRoot hit = admin ? TRegRoot::LocalMachine : TRegRoot::CurrentUser;
    EXPECT_EQ(RegString(hit, kKey, "Shared"), "<none>") << admin;
  }
  // A key that does not exist counts as success; a blank key name fails.
  TXUIContext ctx;
  TXUIDelRegValItem missing;
  missing.KeyName = "Software\\Nobody";
  missing.ValueName = "x";
  EXPECT_TRUE(missing.Execute(ctx));
  TXUIDelRegKeyItem blank;
  // A name of only spaces counts as blank.
  blank.KeyName = "   ";
  EXPECT_FALSE(blank.Execute(ctx));
}

TEST_F(Removal, ProgramsRunOnlyFromTheProductsFolder) {
  TestInstaller in;
  InstallProduct(in);
  // Gives the installed script execute permission, so the two logs differ only in where their
  // program lives.
  chmod((Folder + "/quorvinundelete").c_str(), 0755);
  auto* run = XCore::XCreate<TXUIExecuteItem>(in.Undo->Items());
  run->FileName = Folder + "/quorvinundelete";
  const std::string log = in.SaveLog(Folder + "/install.xui");
  TXCustomUninstallEngine engine;
  std::string why;
  ASSERT_TRUE(engine.LoadLog(log, why)) << why;
  // The first log is only checked and never removed, so the product's file is still there for the
  // second log.
  ASSERT_TRUE(engine.CheckLog(why)) << why;

  TestInstaller other;
  other.Product("P", Folder);
  auto* rm = XCore::XCreate<TXUIExecuteItem>(other.Undo->Items());
  rm->FileName = "/bin/rm";
  rm->Parameters = "-rf " + Home;
  const std::string bad = other.SaveLog(Folder + "/bad.xui");
  TXCustomUninstallEngine refuse;
  ASSERT_TRUE(refuse.LoadLog(bad, why)) << why;
  // The whole second log is refused before anything runs, so /bin/rm never starts and the
  // product's file survives.
  EXPECT_FALSE(refuse.Remove(why));
  EXPECT_NE(why.find("a program outside the product's folder"), std::string::npos) << why;
  EXPECT_TRUE(Exists(Folder + "/quorvinundelete"));
}

// The step at index i reports (count - i) * 100 / count, with halves rounded to the even
// neighbour. For example 8,5 gives 3/8 = 37.5, which rounds to 38; 200,199 gives 0.5, which rounds
// to 0 and is then raised to 2.
TEST(RemovalProgress, PercentOfEachStep) {
  struct Case {
    int count, index, percent;
  } cases[] = {
      {8, 7, 12},   // 12.5 to the even neighbour
      {8, 5, 38},   // 37.5
      {8, 3, 62},   // 62.5
      {8, 0, 100},  //
      {3, 2, 33},   //
      {200, 199, 2},  // 0.5 → 0, then at least 2
      {1, 0, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TXCustomUninstallEngine::ProgressPercent(c.count, c.index), c.percent) << c.count << " " << c.index;
}

}  // namespace

namespace {

class InstallStep : public TempHome {};

// Each case writes a.txt fresh, so the existing file is always from now. A stamp of 40000 lies
// before it and 80000 after it, on the same scale as TimeStamp.
TEST_F(InstallStep, OverwriteDecision) {
  struct Case {
    const char* name;
    TXUIFileOptions options;
    TXOverwriteAnswer answer;  // what the user says when asked
    double stamp;              // of the new file (the existing one is from now)
    bool ok;
    const char* original;      // the existing file's text afterwards
    const char* renamed;       // the new file's name when it went elsewhere
  } cases[] = {
      {"none", optfNone, TXOverwriteAnswer::Skip, 0, true, "new", nullptr},
      {"fail if exists", optfFailIfExists, TXOverwriteAnswer::Overwrite, 0, false, "old", nullptr},
      {"older", optfIfNewer, TXOverwriteAnswer::Overwrite, 40000, false, "old", nullptr},
      {"newer", optfIfNewer, TXOverwriteAnswer::Skip, 80000, true, "new", nullptr},
      {"older, confirmed", optfConfirmIfOlder, TXOverwriteAnswer::Overwrite, 40000, true, "new", nullptr},
      {"asked, no", optfConfirmOverwrite, TXOverwriteAnswer::Skip, 0, false, "old", nullptr},
      {"asked, yes", optfConfirmOverwrite, TXOverwriteAnswer::Overwrite, 0, true, "new", nullptr},
      {"renamed", optfRename, TXOverwriteAnswer::Rename, 0, true, "old", "b.txt"},
  };
  for (const Case& c : cases) {
    const std::string dir = Home + "/Programs/" + c.name;
    Write(dir + "/a.txt", "old");
    Write(dir + "/taken.txt", "taken");
    TXUIContext ctx;
    int asked = 0;
    // Whatever the answer, the callback first offers "taken.txt". A rename therefore lands on an
    // existing name, so the question must be asked again, and the second offer "b.txt" is used.
    ctx.AskOverwrite = [&](const std::string&, bool offerRename, std::string& newName) {
      // The first name offered is taken, so the question comes again.
      newName = ++asked == 1 ? "taken.txt" : "b.txt";
      // Renaming is offered only when the options ask for it.
      EXPECT_EQ(offerRename, c.options == optfRename) << c.name;
      return c.answer;
    };
    TXUIFileItem item;
    item.FileName = dir + "/a.txt";
    item.Options = c.options;
    item.Data()->SetData("new");
    item.Data()->TimeStamp = c.stamp;
    EXPECT_EQ(item.Execute(ctx), c.ok) << c.name;
    EXPECT_EQ(Read(dir + "/a.txt"), c.original) << c.name;
    EXPECT_EQ(Read(dir + "/taken.txt"), "taken") << c.name;
    if (c.renamed) {
      EXPECT_EQ(Read(dir + "/" + c.renamed), "new") << c.name;
      // Execute rewrites FileName to the name actually written, so the recorded inverse deletes
      // b.txt and not a.txt.
      EXPECT_EQ(item.FileName, dir + "/" + c.renamed) << c.name;  // its inverse deletes the new name
    }
    // No ".part" file may remain in the folder, whether the write succeeded or not.
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << c.name;  // no half-written file
  }
}

}  // namespace
