/*
 * Defines the removal steps of an install log: deleting folders, files, file patterns, menu
 * groups, menu links, registry keys and registry values. X_PUBLISHED names each step's stored
 * properties and defaults. Per item, Expand substitutes macros and fixes derived paths, Targets
 * records what will be touched, and Execute performs it through TXUIContext, so the guard sees
 * every path. Execute answers true when the thing is gone, including when it was already missing.
 */
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/refusal_texts.h"

#include <cerrno>

#include "apps/uninstaller/item_context.h"

namespace XInstall {

using XPlatform::TRegistry;

X_PUBLISHED(TXUIDelFolderItem) { p.Prop("FolderName", &TXUIDelFolderItem::FolderName); }
X_PUBLISHED(TXUIDelFileItem) { p.Prop("FileName", &TXUIDelFileItem::FileName); }
X_PUBLISHED(TXUIDelFilesItem) {
  p.Prop("FolderName", &TXUIDelFilesItem::FolderName);
  p.Prop("Filter", &TXUIDelFilesItem::Filter);
  p.Prop("IncludeSubFolders", &TXUIDelFilesItem::IncludeSubFolders).Default(false);
}
X_PUBLISHED(TXUIDelGroupItem) {
  // 0x02 is sfPrograms, the applications menu.
  p.Prop("FolderID", &TXUIDelGroupItem::FolderID).Default(0x02);
  p.Prop("GroupName", &TXUIDelGroupItem::GroupName);
}
X_PUBLISHED(TXUIDelIconItem) {
  p.Prop("FolderID", &TXUIDelIconItem::FolderID).Default(0x02);
  p.Prop("LinkName", &TXUIDelIconItem::LinkName);
}
X_PUBLISHED(TXUIDelXIniItem) {
  p.Prop("FileName", &TXUIDelXIniItem::FileName);
  p.Prop("ObjectName", &TXUIDelXIniItem::ObjectName);
  p.Prop("ObjectClass", &TXUIDelXIniItem::ObjectClass);
  p.Prop("ValueName", &TXUIDelXIniItem::ValueName);
}
X_PUBLISHED(TXUIRegBaseItem) {
  // 0x80000001 is rkCurrentUser.
  p.Prop("RootID", &TXUIRegBaseItem::RootID).Default(0x80000001u);
  p.Prop("Options", &TXUIRegBaseItem::Options).Default(optrNone);
  p.Prop("KeyName", &TXUIRegBaseItem::KeyName);
}
X_REGISTER_CLASS(TXUIDelRegKeyItem)
X_PUBLISHED(TXUIDelRegValItem) { p.Prop("ValueName", &TXUIDelRegValItem::ValueName); }

// --- files and folders -------------------------------------------------------------------------------

void TXUIDelFolderItem::Expand(const TXUIContext& ctx) { FolderName = ctx.Expand(FolderName); }

void TXUIDelFolderItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  out.Remove(TXTargetKind::Folder, FolderName);
}

bool TXUIDelFolderItem::Execute(TXUIContext& ctx) {
  std::string leaf;
  TXFd dir = ctx.OpenParent({TXTargetKind::Folder, FolderName}, leaf);
  // A parent that cannot be opened, including a missing one, answers false. Only an empty folder
  // is removed.
  return dir.Valid() && RemoveEmptyFolderAt(dir.Get(), leaf);
}

void TXUIDelFileItem::Expand(const TXUIContext& ctx) { FileName = ctx.Expand(FileName); }

void TXUIDelFileItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  out.Remove(TXTargetKind::File, FileName);
}

bool TXUIDelFileItem::Execute(TXUIContext& ctx) {
  std::string leaf;
  // Refused is counted first so a refusal can be told from a missing folder: both leave an invalid
  // descriptor.
  const size_t refused = ctx.Refused.size();
  TXFd dir = ctx.OpenParent({TXTargetKind::File, FileName}, leaf);
  // A file whose folder is gone is gone too.
  if (!dir.Valid()) return errno == ENOENT && ctx.Refused.size() == refused;
  return DeleteInstalledFileAt(dir.Get(), leaf);
}

void TXUIDelFilesItem::Expand(const TXUIContext& ctx) { FolderName = ctx.Expand(FolderName); }

std::string TXUIDelFilesItem::Describe() const {
  return FolderName + (FolderName.empty() || FolderName.back() == '/' ? "" : "/") + Filter;
}

void TXUIDelFilesItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  out.Remove(TXTargetKind::Contents, FolderName);
}

bool TXUIDelFilesItem::Execute(TXUIContext& ctx) {
  const size_t refused = ctx.Refused.size();
  TXFd dir = ctx.OpenFolder({TXTargetKind::Contents, FolderName});
  if (!dir.Valid()) return errno == ENOENT && ctx.Refused.size() == refused;
  // Filter is split into several patterns, and subfolders are searched only when IncludeSubFolders
  // is set.
  return DeleteMatchingAt(dir.Get(), SplitPatterns(Filter), IncludeSubFolders);
}

// --- menu entries ------------------------------------------------------------------------------------------

std::string TXUIDelGroupItem::PathIn(const TXUIContext& ctx) const {
  const std::string shell = ctx.Places.ShellFolder(FolderID);
  // An unmapped FolderID or an empty GroupName gives an empty path, which Execute answers as
  // false.
  if (shell.empty() || GroupName.empty()) return {};
  return shell + "/" + GroupName;
}

void TXUIDelGroupItem::Expand(const TXUIContext& ctx) {
  GroupName = ctx.Expand(GroupName);
  // FPath is fixed here, after GroupName is expanded, so Execute and Targets use the expanded
  // name.
  FPath = PathIn(ctx);
}

void TXUIDelGroupItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  out.Remove(TXTargetKind::Folder, FPath);
}

bool TXUIDelGroupItem::Execute(TXUIContext& ctx) {
  if (FPath.empty()) return false;
  std::string leaf;
  const size_t refused = ctx.Refused.size();
  TXFd dir = ctx.OpenParent({TXTargetKind::Folder, FPath}, leaf);
  if (!dir.Valid()) return errno == ENOENT && ctx.Refused.size() == refused;
  bool isFolder = false;
  // A missing group, or a file in its place, counts as done and is left alone.
  if (!ExistsAt(dir.Get(), leaf, &isFolder) || !isFolder) return true;
  return RemoveEmptyFolderAt(dir.Get(), leaf);
}

void TXUIDelIconItem::Expand(const TXUIContext& ctx) {
  LinkName = ctx.Expand(LinkName);
  const std::string shell = ctx.Places.ShellFolder(FolderID);
  // The stored name goes through LinkFileName: "Tool.lnk" in the programs menu becomes
  // ".../applications/Tool.desktop".
  FPath = shell.empty() || LinkName.empty() ? std::string() : shell + "/" + LinkFileName(LinkName);
}

void TXUIDelIconItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  out.Remove(TXTargetKind::Link, FPath);
}

bool TXUIDelIconItem::Execute(TXUIContext& ctx) {
  if (FPath.empty()) return false;
  std::string leaf;
  const size_t refused = ctx.Refused.size();
  TXFd dir = ctx.OpenParent({TXTargetKind::Link, FPath}, leaf);
  if (!dir.Valid()) return errno == ENOENT && ctx.Refused.size() == refused;
  bool isFolder = false;
  // Only a file is deleted; a folder of that name is left and counts as done.
  if (!ExistsAt(dir.Get(), leaf, &isFolder) || isFolder) return true;
  return DeleteFileAt(dir.Get(), leaf);
}

// --- registry ----------------------------------------------------------------------------------------------------

void TXUIRegBaseItem::Expand(const TXUIContext& ctx) { KeyName = ctx.Expand(KeyName); }

// An empty name or one of only spaces is blank.
bool TXUIRegBaseItem::BlankKey() const { return KeyName.find_first_not_of(' ') == std::string::npos; }

std::string ForbiddenKeyReason(const std::string& keyName) {
  std::string k = keyName;
  while (!k.empty() && k.front() == '\\') k.erase(k.begin());
  while (!k.empty() && k.back() == '\\') k.pop_back();
  // After surrounding backslashes are trimmed, a key with no backslash is a top-level key and is
  // refused.
  if (k.find('\\') == std::string::npos) return XRefusal("ymrtopregkey");
  const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // The Run key and each of its ancestors are refused. "Software\Microsoft" matches, because
  // run[18] is a backslash. "Software\Micro" does not match, because run[14] is 's'. Keys below
  // Run are longer than run and pass.
  if (k.size() <= run.size() && XCore::XSameText(k, run.substr(0, k.size())) &&
      (k.size() == run.size() || run[k.size()] == '\\'))
    return XRefusal("ymrstartlist");
  return {};
}

bool TXUIDelRegKeyItem::Execute(TXUIContext& ctx) {
  if (BlankKey()) return false;
  if (std::string why = ForbiddenKeyReason(KeyName); !why.empty()) {
    ctx.Refused.push_back(KeyName + ": " + why);
    return false;
  }
  try {
    TRegistry reg(ctx.RegRoot(RootID));
    return reg.DeleteKey(KeyName);
  } catch (...) {
    return false;
  }
}

void TXUIDelRegValItem::Expand(const TXUIContext& ctx) {
  // The key is expanded first because IsRunKey must see the expanded name.
  TXUIRegBaseItem::Expand(ctx);
  ValueName = ctx.Expand(ValueName);
  const std::string entry = AutostartEntryName(ValueName);
  // For the Run key, value "Tool" maps to the autostart file "Tool.desktop". Any other key, or an
  // unusable name, gives an empty entry.
  FEntry = IsRunKey(KeyName) && !entry.empty() ? ctx.Places.Autostart() + "/" + entry : std::string();
}

void TXUIDelRegValItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  if (!FEntry.empty()) out.Remove(TXTargetKind::Link, FEntry);
}

bool TXUIDelRegValItem::Execute(TXUIContext& ctx) {
  if (BlankKey()) return false;
  if (IsRunKey(KeyName)) {
    // The start-up list is the autostart folder: the value is its entry of that name.
    if (FEntry.empty()) return false;
    std::string leaf;
    const size_t refused = ctx.Refused.size();
    TXFd dir = ctx.OpenParent({TXTargetKind::Link, FEntry}, leaf);
    // A missing autostart folder counts as done only if the guard refused nothing.
    if (!dir.Valid()) return errno == ENOENT && ctx.Refused.size() == refused;
    return DeleteFileAt(dir.Get(), leaf);
  }
  try {
    TRegistry reg(ctx.RegRoot(RootID));
    // A missing key means the value is already gone.
    if (!reg.OpenKey(KeyName, false)) return true;
    return reg.DeleteValue(ValueName);
  } catch (...) {
    return false;
  }
}

}  // namespace XInstall
