/*
 * Keeps the set of folders a removal may touch and answers, for each target, the root folder its
 * walk starts from. SetProductFolder and AddCreatedFolder add to FRoots after the log is read, and
 * Allows then consults FRoots and the link folders of FPlaces. Each method answers false with a
 * reason text in why.
 */
#include "apps/uninstaller/removal_guard.h"
#include "apps/uninstaller/refusal_texts.h"

#include "apps/uninstaller/safe_files.h"

namespace XInstall {

namespace {

bool CleanAbsolute(const std::string& path, std::string& why) {
  std::vector<std::string> names;
  if (path.empty()) {
    why = XRefusal("ymremptypath");
    return false;
  }
  if (!SplitCleanPath(path, names)) {
    // The reason is chosen in order: a NUL in the path, then a path not starting with "/", and
    // otherwise any other failure of SplitCleanPath.
    why = XRefusal(path.find('\0') != std::string::npos ? "ymrnulinpath"
                   : path[0] != '/'                     ? "ymrnotabsolu"
                                                        : "ymrdotinpath");
    return false;
  }
  return true;
}

}  // namespace

bool TXRemovalGuard::SetProductFolder(const std::string& folder, std::string& why) {
  if (!CleanAbsolute(folder, why)) return false;
  if (FPlaces.IsProtectedFolder(folder)) {
    why = XRefusal("ymrsyspersnl");
    return false;
  }
  FProduct = NormalPath(folder);
  // A second call adds a second root rather than replacing the first.
  FRoots.push_back(FProduct);
  return true;
}

bool TXRemovalGuard::AddCreatedFolder(const std::string& folder, std::string& why) {
  if (!CleanAbsolute(folder, why)) return false;
  if (FPlaces.IsProtectedFolder(folder)) {
    why = XRefusal("ymrsyspersnl");
    return false;
  }
  const std::string f = NormalPath(folder);
  // Before a product folder is set, only folders below the XDG base folders can pass.
  bool ok = !FProduct.empty() && PathInside(f, FProduct);
  for (const std::string& base : {FPlaces.DataHome, FPlaces.ConfigHome, FPlaces.CacheHome})
    ok = ok || PathStrictlyInside(f, base);
  // Inside the user's folders only through an XDG folder (not e.g. ~/Documents/x).
  for (const std::string& user : FPlaces.UserFolders)
    if (PathInside(f, user) && !PathInside(f, FPlaces.DataHome) && !PathInside(f, FPlaces.ConfigHome)) ok = false;
  if (!ok) {
    why = XRefusal("ymroutsidedt");
    return false;
  }
  for (const std::string& r : FRoots)
    if (r == f) return true;
  FRoots.push_back(f);
  return true;
}

bool TXRemovalGuard::Allows(const TXTarget& t, std::string& root, std::string& why) const {
  if (!CleanAbsolute(t.Path, why)) return false;
  const std::string p = NormalPath(t.Path);
  if (t.Kind == TXTargetKind::Program) {
    // Programs must lie strictly below the product folder; the folder itself is refused.
    if (!FProduct.empty() && PathStrictlyInside(p, FProduct)) {
      root = FProduct;
      return true;
    }
    why = XRefusal("ymrprogoutsd");
    return false;
  }
  if (t.Kind == TXTargetKind::Link || t.Kind == TXTargetKind::File) {
    const std::string name = BaseName(p);
    for (const std::string& f : FPlaces.LinkFolders())
      if (PathStrictlyInside(p, f) && name.size() > 8 && name.substr(name.size() - 8) == ".desktop") {
        root = f;
        return true;
      }
  }
  // The deepest root that holds the target below it, else the root that is the target: the walk
  // then starts as high as the roots allow.
  size_t best = 0;
  for (const std::string& r : FRoots)
    if (PathStrictlyInside(p, r) && r.size() >= best) {
      root = r;
      best = r.size();
    }
  if (best > 0) return true;
  for (const std::string& r : FRoots)
    if (r == p) {
      root = r;
      return true;
    }
  // Menu folders (groups) are removed only when empty, so any below the menu will do.
  if (t.Kind == TXTargetKind::Folder && PathStrictlyInside(p, FPlaces.Applications())) {
    root = FPlaces.Applications();
    return true;
  }
  why = XRefusal("ymroutsidemd");
  return false;
}

}  // namespace XInstall
