#include "apps/uninstaller/uninstall_engine.h"

#include <cerrno>

#include "apps/uninstaller/install_filer.h"
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/safe_files.h"

namespace XInstall {

TXCustomUninstallEngine::TXCustomUninstallEngine() : FUndo(XCore::XCreate<TXUndo>()) { RegisterInstallClasses(); }

TXCustomUninstallEngine::~TXCustomUninstallEngine() { XCore::XFree(FUndo); }

TXUIAppItem* TXCustomUninstallEngine::Product() const {
  return FUndo->AppItems()->Count() > 0 ? FUndo->App(0) : nullptr;
}

bool TXCustomUninstallEngine::LoadLog(const std::string& fileName, std::string& why) {
  FChecked = false;
  FGuard.reset();
  return LoadInstallLog(*FUndo, fileName, why);
}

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

bool TXCustomUninstallEngine::CheckLog(std::string& why) {
  if (FChecked) return true;
  FContext.Refused.clear();
  FContext.Macros["<install>"] = Product() ? Product()->Folder : std::string();
  for (const char* m : {"<group>", "<old>", "<ui>"}) FContext.Macros[m] = "";
  auto guard = std::make_unique<TXRemovalGuard>(FContext.Places);
  if (TXUIAppItem* app = Product(); app && !app->Folder.empty()) {
    std::string reason;
    if (!guard->SetProductFolder(app->Folder, reason)) {
      why = "the product's folder " + app->Folder + " is " + reason;
      return false;
    }
  }
  TXCollection* items = FUndo->Items();
  for (int i = 0; i < items->Count(); ++i) FUndo->Item(i)->Expand(FContext);
  // The folders the installation made are the roots of everything else.
  for (int i = 0; i < items->Count(); ++i)
    if (auto* f = dynamic_cast<TXUIDelFolderItem*>(FUndo->Item(i))) {
      std::string reason;
      if (!guard->AddCreatedFolder(f->FolderName, reason)) {
        why = "item " + std::to_string(i + 1) + " removes the folder " + f->FolderName + ", " + reason;
        return false;
      }
    }
  for (int i = 0; i < items->Count(); ++i) {
    TXUICustomItem* it = FUndo->Item(i);
    std::vector<TXTarget> targets;
    it->Targets(targets);
    for (const TXTarget& t : targets) {
      std::string root, reason;
      if (!guard->Allows(t, root, reason)) {
        why = "item " + std::to_string(i + 1) + " (" + it->ClassName() + ") names " +
              (t.Path.empty() ? std::string("no usable path") : t.Path) + ", " + reason;
        return false;
      }
      // A link already on the way is refused now, before anything is removed.
      std::string leaf;
      TXFd dir = OpenParentBelow(root, t.Path, leaf);
      if (!dir.Valid() && (errno == ELOOP || errno == ENOTDIR)) {
        why = "item " + std::to_string(i + 1) + " (" + it->ClassName() + ") reaches " + t.Path +
              " through a symbolic link";
        return false;
      }
    }
    if (auto* r = dynamic_cast<TXUIDelRegKeyItem*>(it); r && !r->BlankKey())
      if (std::string reason = ForbiddenKeyReason(r->KeyName); !reason.empty()) {
        why = "item " + std::to_string(i + 1) + " deletes the registry key " + r->KeyName + ", " + reason;
        return false;
      }
  }
  FGuard = std::move(guard);
  FChecked = true;
  return true;
}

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
    if (ok) items->Delete(i);
  }
  NotifyAssociationsChanged(FContext.Places);
  FContext.Guard = nullptr;
  return true;
}

std::vector<std::string> TXCustomUninstallEngine::OfferedCleanFolders() const {
  std::vector<std::string> out;
  TXUIAppItem* app = Product();
  if (!app || !app->optCleanFolders || !FGuard) return out;
  for (const std::string& raw : app->CleanFolders) {
    const std::string f = FContext.Expand(raw);
    std::string root, why;
    if (FGuard->Allows({TXTargetKind::Contents, f}, root, why)) out.push_back(NormalPath(f));
  }
  return out;
}

bool TXCustomUninstallEngine::DeleteLeftOver(const std::string& path) {
  if (!FGuard) return false;
  bool offered = false;
  for (const std::string& f : OfferedCleanFolders()) offered = offered || PathInside(path, f);
  if (!offered) return false;
  std::string root, why, leaf;
  if (!FGuard->Allows({TXTargetKind::Contents, path}, root, why)) return false;
  TXFd dir = OpenParentBelow(root, path, leaf);
  return dir.Valid() && DeleteTreeAt(dir.Get(), leaf);
}

}  // namespace XInstall
