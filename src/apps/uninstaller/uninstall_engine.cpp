/*
 * Loads an install log into a TXUndo, checks the whole log before anything is touched, and then
 * undoes its items from last to first. CheckLog sets product macros and expands every item, then
 * collects each item's declared targets and accepts them only when a TXRemovalGuard allows them.
 * Only when every check passes does it keep that guard in FGuard and set FChecked, and Remove
 * installs the guard in FContext while items execute. LoadLog clears both, so every new log must
 * be checked again. OfferedCleanFolders and DeleteLeftOver use the kept guard after removal and
 * return nothing until a check has passed.
 */
#include "apps/uninstaller/uninstall_engine.h"
#include "apps/uninstaller/refusal_texts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "apps/uninstaller/install_filer.h"
#include "apps/uninstaller/linux_places.h"
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/safe_files.h"

namespace XInstall {

TXCustomUninstallEngine::TXCustomUninstallEngine() : FUndo(XCore::XCreate<TXUndo>()) { RegisterInstallClasses(); }

TXCustomUninstallEngine::~TXCustomUninstallEngine() { XCore::XFree(FUndo); }

TXUIAppItem* TXCustomUninstallEngine::Product() const {
  return FUndo->AppItems()->Count() > 0 ? FUndo->App(0) : nullptr;
}

// A relative name is made absolute with the current directory so that FLogFolder can be compared
// with the product folder in CheckLog. If getcwd fails, the path stays relative.
bool TXCustomUninstallEngine::LoadLog(const std::string& fileName, std::string& why) {
  FChecked = false;
  FGuard.reset();
  std::string path = fileName;
  if (!path.empty() && path[0] != '/')
    if (char* cwd = getcwd(nullptr, 0)) {
      path = std::string(cwd) + "/" + path;
      free(cwd);
    }
  FLogFolder = ParentPath(NormalPath(path));
  return LoadInstallLog(*FUndo, fileName, why);
}

// Rounds 100 * (count - index) / count to the nearest integer, with ties going to the even value,
// and never returns less than 2. With count 3: index 1 gives 200/3, remainder 2, twice 4 > 3, so
// 67; index 2 gives 33. With count 200 and index 199: 100/200 is a tie with q = 0, which stays 0
// and is raised to 2. Remove goes from index count-1 down to 0, so the bar climbs to 100.
int TXCustomUninstallEngine::ProgressPercent(int count, int index) {
  if (count <= 0) return 100;
  const int64_t num = int64_t(100) * (count - index);
  int64_t q = num / count;
  const int64_t twice = 2 * (num % count);
  if (twice > count || (twice == count && (q & 1))) ++q;
  return static_cast<int>(q < 2 ? 2 : q);
}

void TXCustomUninstallEngine::Progress(TXUISection section, int percent, const std::string& text) {
  if (OnProgress) OnProgress(section, percent, text);
}

namespace {

// Item numbers in refusal texts are 1-based.
std::string ItemName(int index, const TXUICustomItem* it) {
  return XRefusal("ymritemnamed", {std::to_string(index + 1), it->ClassName()});
}

// A menu, desktop or autostart entry that exists must still start a program of the product.
bool EntryStartsProduct(const std::string& root, const std::string& path, const std::string& product) {
  std::string leaf, text;
  TXFd dir = OpenParentBelow(root, path, leaf);
  // True when nothing exists at the path: a missing entry cannot start a program and will not be
  // deleted. An unreadable entry, or one larger than 64 KiB, counts as not starting the product.
  if (!dir.Valid() || !ExistsAt(dir.Get(), leaf)) return true;  // nothing there to delete
  if (product.empty() || !ReadFileAt(dir.Get(), leaf, text, 64 * 1024)) return false;
  // The folder must be followed by "/": for product /home/u/app, an Exec of /home/u/app/bin/run
  // matches, but /home/u/app2/run does not.
  for (const std::string& exec : DesktopExecLines(text))
    if (exec.find(product + "/") != std::string::npos) return true;
  return false;
}

}  // namespace

// After one successful check the result is cached until LoadLog. Refusals return at the first
// failing rule with the reason in why. The new guard is kept only at the end, so any refusal
// leaves FGuard unset.
bool TXCustomUninstallEngine::CheckLog(std::string& why) {
  if (FChecked) return true;
  FContext.Refused.clear();
  TXUIAppItem* app = Product();
  const std::string folder = app ? NormalPath(app->Folder) : std::string();
  FContext.Macros["<install>"] = app ? app->Folder : std::string();
  // The other macros expand to empty text, so they never stay in a path as literal text.
  for (const char* m : {"<group>", "<old>", "<ui>"}) FContext.Macros[m] = "";
  auto guard = std::make_unique<TXRemovalGuard>(FContext.Places);
  TXCollection* items = FUndo->Items();
  if (!folder.empty()) {
    std::string reason;
    if (!guard->SetProductFolder(folder, reason)) {
      why = XRefusal("ymrfolderisx", {folder, reason});
      return false;
    }
    // The product folder must be the log's folder or its parent; for a log in /opt/p/uninst, only
    // /opt/p/uninst or /opt/p are accepted.
    if (folder != FLogFolder && folder != ParentPath(FLogFolder)) {
      why = XRefusal("ymrnotlogfld", {folder, FLogFolder});
      return false;
    }
    if (std::string problem = FContext.Places.ProductFolderProblem(folder); !problem.empty()) {
      why = XRefusal("ymrfolderisx", {folder, problem});
      return false;
    }
    // The folders above the home folder are taken as they are; below them no link is followed.
    if (!NoLinkBelow(PathInside(folder, FContext.Places.Home) ? FContext.Places.Home : "/", FLogFolder)) {
      why = XRefusal("ymrfolderlnk", {folder});
      return false;
    }
  } else if (items->Count() > 0) {
    why = XRefusal("ymrnoproduct");
    return false;
  }
  // Every item is expanded before any Targets call, so declared paths are already expanded.
  for (int i = 0; i < items->Count(); ++i) FUndo->Item(i)->Expand(FContext);
  std::vector<TXTargets> declared(items->Count());
  for (int i = 0; i < items->Count(); ++i) {
    TXUICustomItem* it = FUndo->Item(i);
    it->Targets(declared[i]);
    // An item class that does not override Targets reports its base class here and is refused, so
    // each executed class must declare its targets itself.
    if (declared[i].DeclaredBy != it->ClassType()) {
      why = XRefusal("ymrnotargets", {ItemName(i, it)});
      return false;
    }
    for (const TXTarget& t : declared[i].List)
      if (t.Writes) {
        why = XRefusal("ymrwritesthg", {ItemName(i, it), t.Path.empty() ? XRefusal("ymrsomething") : t.Path});
        return false;
      }
  }
  // The folders the installation made are the roots of everything else. One below the user's
  // program data holds only what the log names (another program's folder would hold more), and
  // its removal comes after everything inside it.
  for (int i = 0; i < items->Count(); ++i)
    if (auto* f = dynamic_cast<TXUIDelFolderItem*>(FUndo->Item(i))) {
      std::string reason;
      if (!guard->AddCreatedFolder(f->FolderName, reason)) {
        why = XRefusal("ymrremfolder", {ItemName(i, f), f->FolderName, reason});
        return false;
      }
      const std::string made = NormalPath(f->FolderName);
      // Items run from last to first, so an item with a lower index runs after this folder is
      // removed. For a folder made at index 3, an item at index 1 naming a path inside it is
      // refused. Folders inside the product folder are exempt from this rule.
      if (PathInside(made, folder)) continue;
      for (int j = 0; j < i; ++j)
        for (const TXTarget& t : declared[j].List)
          if (PathStrictlyInside(t.Path, made)) {
            why = XRefusal("ymrtouchaftr", {ItemName(j, FUndo->Item(j)), t.Path, made});
            return false;
          }
      std::string leaf;
      TXFd parent = OpenParentBelow(ParentPath(made), made, leaf);
      TXFd dir(parent.Valid() ? openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                              : -1);
      if (!dir.Valid()) continue;
      // Every entry already in the folder must have some non-Contents target at or below it; a
      // single unnamed entry refuses the whole log.
      for (const auto& [name, isFolder] : ListFolderAt(dir.Get())) {
        bool named = false;
        for (const TXTargets& d : declared)
          for (const TXTarget& t : d.List)
            named = named || (t.Kind != TXTargetKind::Contents && PathInside(t.Path, made + "/" + name));
        if (!named) {
          why = XRefusal("ymrunnamedin", {made, name});
          return false;
        }
      }
    }
  for (int i = 0; i < items->Count(); ++i) {
    TXUICustomItem* it = FUndo->Item(i);
    for (const TXTarget& t : declared[i].List) {
      std::string root, reason;
      // The guard also gives the root each target must be reached from; opening the parent below
      // it without links makes ELOOP or ENOTDIR a refusal now.
      if (!guard->Allows(t, root, reason)) {
        why = XRefusal("ymrnamespath", {ItemName(i, it), t.Path.empty() ? XRefusal("ymrnousablep") : t.Path, reason});
        return false;
      }
      // A link already on the way is refused now, before anything is removed.
      std::string leaf;
      TXFd dir = OpenParentBelow(root, t.Path, leaf);
      if (!dir.Valid() && (errno == ELOOP || errno == ENOTDIR)) {
        why = XRefusal("ymrlinkreach", {ItemName(i, it), t.Path});
        return false;
      }
      if (t.Kind == TXTargetKind::Program && dir.Valid() && ExistsAt(dir.Get(), leaf) &&
          !IsRegularFileAt(dir.Get(), leaf)) {
        why = XRefusal("ymrnotplainf", {ItemName(i, it), t.Path});
        return false;
      }
      if (t.Kind == TXTargetKind::Link || t.Kind == TXTargetKind::File)
        for (const std::string& links : FContext.Places.LinkFolders())
          if (root == links && !EntryStartsProduct(root, t.Path, folder)) {
            why = XRefusal("ymrnotstartp", {ItemName(i, it), t.Path});
            return false;
          }
    }
    if (auto* r = dynamic_cast<TXUIDelRegKeyItem*>(it); r && !r->BlankKey())
      if (std::string reason = ForbiddenKeyReason(r->KeyName); !reason.empty()) {
        why = XRefusal("ymrdelregkey", {ItemName(i, it), r->KeyName, reason});
        return false;
      }
  }
  // Each check has passed, and only now does the guard become the one Remove and left-over
  // deletion use.
  FGuard = std::move(guard);
  FChecked = true;
  return true;
}

// Returns false only when the check refuses the log. Failing or throwing items leave Remove true
// and stay in the log.
bool TXCustomUninstallEngine::Remove(std::string& why) {
  if (!CheckLog(why)) return false;
  FContext.Guard = FGuard.get();
  Progress(isReg, 0, {});
  // Start-up entries that would start a file about to be deleted go first.
  std::vector<std::string> paths;
  TXCollection* items = FUndo->Items();
  for (int i = 0; i < items->Count(); ++i)
    if (auto* f = dynamic_cast<TXUIDelFileItem*>(FUndo->Item(i))) paths.push_back(f->FileName);
  try {
    // Start-up entries are cleaned before any file they could start is deleted.
    CleanStartupList(FContext.Places, paths);
  } catch (...) {
    // A failing cleanup does not stop the removal.
  }
  const int count = items->Count();
  for (int i = count - 1; i >= 0; --i) {
    TXUICustomItem* it = FUndo->Item(i);
    Progress(it->Section, ProgressPercent(count, i), it->Describe());
    it->SaveUndo = false;
    bool ok = false;
    try {
      ok = it->Execute(FContext);
    } catch (...) {
      ok = false;
    }
    // A successful item is dropped from the log collection. Deleting index i while going downward
    // never shifts the indexes still to come.
    if (ok) items->Delete(i);
  }
  NotifyAssociationsChanged(FContext.Places);
  FContext.Guard = nullptr;
  return true;
}

std::vector<std::string> TXCustomUninstallEngine::OfferedCleanFolders() const {
  std::vector<std::string> out;
  TXUIAppItem* app = Product();
  // Without a passed check there is no guard, and nothing is offered.
  if (!app || !app->optCleanFolders || !FGuard) return out;
  for (const std::string& raw : app->CleanFolders) {
    const std::string f = FContext.Expand(raw);
    std::string root, why;
    // Each raw folder is expanded with the log's macros and offered only if the guard allows
    // removing its contents.
    if (FGuard->Allows({TXTargetKind::Contents, f}, root, why)) out.push_back(NormalPath(f));
  }
  return out;
}

bool TXCustomUninstallEngine::DeleteLeftOver(const std::string& path) {
  if (!FGuard) return false;
  bool offered = false;
  // The path must lie inside a folder still offered now, and the guard must allow it again.
  // Deletion then starts from a parent opened below the guard's root.
  for (const std::string& f : OfferedCleanFolders()) offered = offered || PathInside(path, f);
  if (!offered) return false;
  std::string root, why, leaf;
  if (!FGuard->Allows({TXTargetKind::Contents, path}, root, why)) return false;
  TXFd dir = OpenParentBelow(root, path, leaf);
  return dir.Valid() && DeleteTreeAt(dir.Get(), leaf);
}

}  // namespace XInstall
