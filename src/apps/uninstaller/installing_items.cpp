/*
 * Carries out the install steps that a log may hold. Each step first rewrites its names with the
 * context's Expand, then Execute reaches the file system through folder handles the context opens,
 * or reaches the registry, and MakeUndo builds the matching removing item for the log, or none.
 * Every single-file writer ends in WriteInstalledFile, which applies the item's overwrite option
 * and may ask the user through ctx.AskOverwrite. Group and icon steps work out their full path
 * FPath during Expand, so Expand must run before Execute, Targets or MakeUndo use it. The version
 * and day-number helpers at the top feed the "not older" test.
 */
#include "apps/uninstaller/installing_items.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "apps/uninstaller/item_context.h"
#include "apps/uninstaller/removing_items.h"

namespace XInstall {

using XCore::XCreate;
using XCore::XFree;
using XPlatform::TRegistry;

X_PUBLISHED(TXUITextItem) {
  p.Prop("Text", &TXUITextItem::Text);
  p.Prop("TextName", &TXUITextItem::TextName);
}
X_PUBLISHED(TXUIComponentItem) {
  p.Prop("Title", &TXUIComponentItem::Title);
  p.Prop("Description", &TXUIComponentItem::Description);
  p.Prop("Required", &TXUIComponentItem::Required).Default(false);
  p.Prop("AppIdx", &TXUIComponentItem::AppIdx).Default(0);
  p.Prop("Idx", &TXUIComponentItem::Idx).Default(0);
}
X_PUBLISHED(TXUIFolderItem) { p.Prop("FolderName", &TXUIFolderItem::FolderName); }
X_PUBLISHED(TXUIFileBaseItem) {
  p.Prop("FileName", &TXUIFileBaseItem::FileName);
  p.Prop("Options", &TXUIFileBaseItem::Options).Default(optfNone);
}
X_PUBLISHED(TXUIFileItem) { p.Prop("Data", &TXUIFileItem::Data); }
X_PUBLISHED(TXUITextFileItem) { p.Prop("TextName", &TXUITextFileItem::TextName); }
X_PUBLISHED(TXUICopyFileItem) { p.Prop("SourceName", &TXUICopyFileItem::SourceName); }
X_PUBLISHED(TXUIRenameFileItem) { p.Prop("SourceName", &TXUIRenameFileItem::SourceName); }
X_PUBLISHED(TXUIFilesBaseItem) {
  p.Prop("FolderName", &TXUIFilesBaseItem::FolderName);
  p.Prop("Filter", &TXUIFilesBaseItem::Filter);
  p.Prop("IncludeSubFolders", &TXUIFilesBaseItem::IncludeSubFolders).Default(false);
  p.Prop("Options", &TXUIFilesBaseItem::Options).Default(optfNone);
}
X_PUBLISHED(TXUICopyFilesItem) { p.Prop("SourceFolder", &TXUICopyFilesItem::SourceFolder); }
X_PUBLISHED(TXUIRenameFilesItem) { p.Prop("SourceFilter", &TXUIRenameFilesItem::SourceFilter); }
X_PUBLISHED(TXUIGroupItem) {
  p.Prop("FolderID", &TXUIGroupItem::FolderID).Default(0x02);
  p.Prop("GroupName", &TXUIGroupItem::GroupName);
}
X_PUBLISHED(TXUIIconItem) {
  p.Prop("FolderID", &TXUIIconItem::FolderID).Default(0x02);
  p.Prop("IconIndex", &TXUIIconItem::IconIndex).Default(0);
  p.Prop("IsDesktop", &TXUIIconItem::IsDesktop).Default(false);
  p.Prop("LinkName", &TXUIIconItem::LinkName);
  p.Prop("Description", &TXUIIconItem::Description);
  p.Prop("FileName", &TXUIIconItem::FileName);
  p.Prop("Parameters", &TXUIIconItem::Parameters);
  p.Prop("WorkingFolder", &TXUIIconItem::WorkingFolder);
}
X_PUBLISHED(TXUIXIniItem) {
  p.Prop("FileName", &TXUIXIniItem::FileName);
  p.Prop("ObjectName", &TXUIXIniItem::ObjectName);
  p.Prop("ObjectClass", &TXUIXIniItem::ObjectClass);
  p.Prop("ValueName", &TXUIXIniItem::ValueName);
  p.Prop("Value", &TXUIXIniItem::Value);
  p.Prop("Options", &TXUIXIniItem::Options).Default(optxNone);
}
// TXUIRegKeyItem declares no fields of its own, so it is only registered and publishes nothing
// beyond its base.
X_REGISTER_CLASS(TXUIRegKeyItem)
X_PUBLISHED(TXUIRegValItem) {
  p.Prop("ValueName", &TXUIRegValItem::ValueName);
  p.Prop("Value", &TXUIRegValItem::Value);
  p.Prop("ValueType", &TXUIRegValItem::ValueType).Default(optrString);
}
X_PUBLISHED(TXUIFolderSearchVersionItem) {
  p.Prop("FileName", &TXUIFolderSearchVersionItem::FileName);
  p.Prop("FromVersion", &TXUIFolderSearchVersionItem::FromVersion);
  p.Prop("ToVersion", &TXUIFolderSearchVersionItem::ToVersion);
  p.Prop("Find", &TXUIFolderSearchVersionItem::Find).Default(false);
  // An empty option set is the default, so an item with no search options stores no Options entry.
  p.Prop("Options", &TXUIFolderSearchVersionItem::Options).Default(TXSet<TXUISearchOptions>{});
}
X_PUBLISHED(TXUIRegSearchVersionItem) {
  p.Prop("RootID", &TXUIRegSearchVersionItem::RootID).Default(0x80000001u);
  p.Prop("KeyName", &TXUIRegSearchVersionItem::KeyName);
  p.Prop("ValueName", &TXUIRegSearchVersionItem::ValueName);
}

namespace {

// Read limit for copied files: 256 << 20 = 268435456 bytes, which is 256 MiB; it is passed to
// every ReadFileAt call in this file.
constexpr int64_t kMaxCopy = int64_t(256) << 20;

// A parsed version. Only the first, second and fourth dot fields are kept; the third field is
// dropped.
struct TXVersion {
  std::string MajorMinor;
  int64_t Build = 0;
  bool Valid = false;
};

TXVersion ParseVersion(const std::string& text) {
  TXVersion v;
  std::vector<std::string> f;
  size_t i = 0;
  while (i <= text.size() && f.size() < 4) {
    size_t j = text.find('.', i);
    if (j == std::string::npos) j = text.size();
    f.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  while (f.size() < 4) f.push_back("0");
  // A field that fails to parse or is negative counts as 0, so "x.2" reads as major 0 and minor 2.
  auto num = [](const std::string& s) {
    int64_t n = 0;
    return XCore::XTextToInt64(s, n) && n >= 0 ? n : int64_t(0);
  };
  const int64_t major = num(f[0]), minor = num(f[1]);
  v.MajorMinor = std::to_string(major) + "." + std::to_string(minor);
  v.Build = num(f[3]);
  // A version whose major and minor are both 0, such as an empty text, is not valid and leaves the
  // decision to the time stamps.
  v.Valid = major != 0 || minor != 0;
  return v;
}

}  // namespace

// Rounds to the nearest second. For example, day 25570.5 gives (25570.5 - 25569) * 86400 = 129600,
// and day 25569 gives 0.
int64_t DayNumberToUnix(double day) { return static_cast<int64_t>(std::llround((day - 25569.0) * 86400.0)); }

// The inverse of DayNumberToUnix without rounding: 86400 seconds gives 1 + 25569 = 25570.
double UnixToDayNumber(int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + 25569.0; }

bool NewFileIsNotOlder(const std::string& newVersion, double newStamp, const std::string& oldVersion,
                       double oldStamp) {
  TXVersion nv = ParseVersion(newVersion), ov = ParseVersion(oldVersion);
  if (nv.Valid && ov.Valid) {
    // "1.5" is newer than "1.12": major and minor read as one decimal number.
    const double n = std::strtod(nv.MajorMinor.c_str(), nullptr), o = std::strtod(ov.MajorMinor.c_str(), nullptr);
    // Equal numbers, such as "1.1" and "1.10", which both read 1.1, fall through to the build
    // numbers. An equal build counts as not older.
    if (n != o) return n > o;
    return nv.Build >= ov.Build;
  }
  // A stamp of 0 means unknown. When either version or either stamp is missing, the new file is
  // allowed.
  if (newStamp != 0 && oldStamp != 0) return newStamp >= oldStamp;
  return true;
}

// Writes bytes to a file after the overwrite decision; fileName may change to a new name the user
// gave.
static bool WriteInstalledFile(TXUIContext& ctx, std::string& fileName, TXUIFileOptions options,
                               const std::string& bytes, const std::string& version, double stamp) {
  std::string leaf;
  // leaf gets the last path component. Every later existence check and write goes through dir, the
  // handle to the parent folder.
  TXFd dir = ctx.OpenParent({TXTargetKind::File, fileName}, leaf, !ctx.Guard);
  if (!dir.Valid()) return false;
  bool isFolder = false;
  int64_t mtime = 0;
  // replace stays false when no file exists. The write is then told not to replace, so a file that
  // appears meanwhile is not overwritten.
  bool replace = false;
  if (ExistsAt(dir.Get(), leaf, &isFolder, &mtime)) {
    // An existing folder at the target is never replaced, whatever the option.
    if (isFolder) return false;
    switch (options) {
      case optfNone: replace = true; break;
      case optfFailIfExists: return false;
      case optfIfNewer:
      case optfConfirmIfOlder: {
        // Files here carry no version resource: the time stamps decide.
        const bool newer = NewFileIsNotOlder(version, stamp, {}, UnixToDayNumber(mtime));
        std::string unused;
        // optfIfNewer gives up silently on an older file. optfConfirmIfOlder overwrites only on an
        // explicit Overwrite answer; with no AskOverwrite callback it gives up too.
        if (!newer && (options == optfIfNewer || !ctx.AskOverwrite ||
                       ctx.AskOverwrite(fileName, false, unused) != TXOverwriteAnswer::Overwrite))
          return false;
        replace = true;
        break;
      }
      case optfConfirmOverwrite:
      case optfRename: {
        if (!ctx.AskOverwrite) return false;
        // The loop ends only on Skip, Overwrite or an accepted new name.
        for (;;) {
          std::string newName;
          TXOverwriteAnswer a = ctx.AskOverwrite(fileName, options == optfRename, newName);
          if (a == TXOverwriteAnswer::Skip) return false;
          if (a == TXOverwriteAnswer::Overwrite) {
            replace = true;
            break;
          }
          // Rename: a new name in the same folder, asked until it names no existing file.
          if (newName.empty() || newName.find('/') != std::string::npos || newName == "." || newName == "..") continue;
          if (ExistsAt(dir.Get(), newName)) continue;
          leaf = newName;
          // fileName is the caller's FileName by reference. MakeUndo then records the renamed
          // file, so the undo removes the file that was actually written.
          fileName = ParentPath(fileName) + "/" + newName;
          break;
        }
        break;
      }
    }
  }
  // The file gets the item's stamp as its time; -1 is passed when the stamp is 0 (unknown).
  return WriteFileAt(dir.Get(), leaf, bytes, replace, stamp != 0 ? DayNumberToUnix(stamp) : -1);
}

// --- folders ------------------------------------------------------------------------------------------------

void TXUIFolderItem::Expand(const TXUIContext& ctx) { FolderName = ctx.Expand(FolderName); }

bool TXUIFolderItem::Execute(TXUIContext& ctx) {
  // Permits is checked first, so a refused folder is never opened or created.
  return ctx.Permits({TXTargetKind::Folder, FolderName}) && ctx.OpenFolder({TXTargetKind::Folder, FolderName}, true).Valid();
}

TXUICustomItem* TXUIFolderItem::MakeUndo(TXCollection* log) const {
  auto* u = NewUndo<TXUIDelFolderItem>(log);
  u->FolderName = FolderName;
  return u;
}

// --- single files -------------------------------------------------------------------------------------------

void TXUIFileBaseItem::Expand(const TXUIContext& ctx) { FileName = ctx.Expand(FileName); }

TXUICustomItem* TXUIFileBaseItem::MakeUndo(TXCollection* log) const {
  auto* u = NewUndo<TXUIDelFileItem>(log);
  u->FileName = FileName;
  return u;
}

bool TXUIFileBaseItem::WriteTarget(TXUIContext& ctx, const std::string& bytes, const std::string& version,
                                   double stamp) {
  return WriteInstalledFile(ctx, FileName, Options, bytes, version, stamp);
}

// The item owns FData and frees it in the destructor.
TXUIFileItem::TXUIFileItem(TXCollection* c) : TXUIFileBaseItem(c), FData(XCreate<TXUIStreamObject>()) {
  FData->SetStoreData(false);
}

TXUIFileItem::~TXUIFileItem() { XFree(FData); }

bool TXUIFileItem::AssignFrom(TXPersistent* source) {
  if (!TXUIFileBaseItem::AssignFrom(source)) return false;
  // The data block is copied only when the source is itself a file item. Any other source keeps
  // this item's block.
  if (auto* s = dynamic_cast<TXUIFileItem*>(source)) FData->Assign(s->FData);
  return true;
}

bool TXUIFileItem::Execute(TXUIContext& ctx) {
  return WriteTarget(ctx, FData->DataBytes(), FData->Version, FData->TimeStamp);
}

bool TXUITextFileItem::Execute(TXUIContext& ctx) {
  std::string text;
  // Fails when there is no InstallerText callback or the named text is not found. An empty version
  // and stamp 0 make an optfIfNewer test always pass.
  if (!ctx.InstallerText || !ctx.InstallerText(TextName, text)) return false;
  return WriteTarget(ctx, text, {}, 0);
}

void TXUICopyFileItem::Expand(const TXUIContext& ctx) {
  TXUIFileBaseItem::Expand(ctx);
  SourceName = ctx.Expand(SourceName);
}

bool TXUICopyFileItem::Execute(TXUIContext& ctx) {
  std::vector<std::string> names;
  // The source path must split cleanly into at least one component; names.back() is the file's
  // leaf.
  if (!SplitCleanPath(SourceName, names) || names.empty()) return false;
  // The source folder is opened directly by path, not through the context, because it is only
  // read.
  TXFd dir(open(ParentPath(SourceName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string bytes;
  int64_t mtime = 0;
  if (!dir.Valid() || !ExistsAt(dir.Get(), names.back(), nullptr, &mtime) ||
      !ReadFileAt(dir.Get(), names.back(), bytes, kMaxCopy))
    return false;
  // The copy gets the source's modification time as its stamp, so the overwrite test compares the
  // source time with the target time.
  return WriteTarget(ctx, bytes, {}, UnixToDayNumber(mtime));
}

void TXUIRenameFileItem::Expand(const TXUIContext& ctx) {
  TXUIFileBaseItem::Expand(ctx);
  SourceName = ctx.Expand(SourceName);
}

void TXUIRenameFileItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  // Both ends are declared as writes: the source disappears and the target is replaced.
  out.Write(TXTargetKind::File, SourceName);
  out.Write(TXTargetKind::File, FileName);
}

bool TXUIRenameFileItem::Execute(TXUIContext& ctx) {
  std::string from, to;
  TXFd src = ctx.OpenParent({TXTargetKind::File, SourceName}, from);
  TXFd dst = ctx.OpenParent({TXTargetKind::File, FileName}, to);
  if (!src.Valid() || !dst.Valid()) return false;
  bool isFolder = false;
  if (!ExistsAt(src.Get(), from, &isFolder) || isFolder) return false;
  if (ExistsAt(dst.Get(), to, &isFolder)) {
    // optfRename is handled like optfConfirmOverwrite here: the user is asked without being
    // offered a new name.
    if (isFolder || Options == optfFailIfExists) return false;
    std::string unused;
    if ((Options == optfConfirmOverwrite || Options == optfRename) &&
        (!ctx.AskOverwrite || ctx.AskOverwrite(FileName, false, unused) != TXOverwriteAnswer::Overwrite))
      return false;
    // An existing target is deleted first, because the rename below refuses to replace anything.
    if (!DeleteFileAt(dst.Get(), to)) return false;
  }
  // RENAME_NOREPLACE makes the step fail if a file reappears at the target between the delete and
  // the rename, instead of overwriting it.
  return renameat2(src.Get(), from.c_str(), dst.Get(), to.c_str(), RENAME_NOREPLACE) == 0;
}

// --- matching files ------------------------------------------------------------------------------------------

void TXUIFilesBaseItem::Expand(const TXUIContext& ctx) { FolderName = ctx.Expand(FolderName); }

void TXUICopyFilesItem::Expand(const TXUIContext& ctx) {
  TXUIFilesBaseItem::Expand(ctx);
  SourceFolder = ctx.Expand(SourceFolder);
}

namespace {

bool CopyMatching(TXUIContext& ctx, int src, const std::string& targetFolder, const std::vector<std::string>& patterns,
                  bool sub, TXUIFileOptions options, int depth) {
  // The depth limit stops the recursion in trees nested deeper than 64 levels.
  if (depth > 64) return false;
  const auto entries = ListFolderAt(src);
  bool ok = true;
  for (auto& [name, isFolder] : entries) {
    if (isFolder) {
      if (!sub) continue;
      TXFd child = OpenSubFolderAt(src, name);
      // The recursive call is placed before "&& ok", so it still runs after an earlier failure.
      // Each file is tried, and any failure makes the whole result false.
      ok = child.Valid() && CopyMatching(ctx, child.Get(), targetFolder + "/" + name, patterns, true, options, depth + 1) &&
           ok;
      continue;
    }
    bool match = false;
    // A file is copied when it matches any of the patterns. Folders are not tested against the
    // patterns.
    for (const std::string& p : patterns) match = match || WildcardMatch(p, name);
    if (!match) continue;
    std::string bytes;
    int64_t mtime = 0;
    if (!ExistsAt(src, name, nullptr, &mtime) || !ReadFileAt(src, name, bytes, kMaxCopy)) {
      ok = false;
      continue;
    }
    std::string target = targetFolder + "/" + name;
    // Each copied file gets its own overwrite decision with the item's Options, and takes its
    // source's modification time.
    ok = WriteInstalledFile(ctx, target, options, bytes, {}, UnixToDayNumber(mtime)) && ok;
  }
  return ok;
}

}  // namespace

bool TXUICopyFilesItem::Execute(TXUIContext& ctx) {
  TXFd src(open(SourceFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The target folder is opened here only to check that it can be had. The copies then reach their
  // targets by path.
  if (!src.Valid() || !ctx.OpenFolder({TXTargetKind::Contents, FolderName}, !ctx.Guard).Valid()) return false;
  return CopyMatching(ctx, src.Get(), FolderName, SplitPatterns(Filter), IncludeSubFolders, Options, 0);
}

TXUICustomItem* TXUICopyFilesItem::MakeUndo(TXCollection* log) const {
  auto* u = NewUndo<TXUIDelFilesItem>(log);
  u->FolderName = FolderName;
  u->Filter = Filter;
  u->IncludeSubFolders = IncludeSubFolders;
  return u;
}

namespace {

// The extension a pattern gives ("*.txt" → ".txt"; none when it has no dot).
std::string PatternExtension(const std::string& pattern) {
  const size_t dot = pattern.find_last_of('.');
  // For example, "*" gives an empty extension, so a matching file loses its extension.
  return dot == std::string::npos ? std::string() : pattern.substr(dot);
}

bool RenameMatching(int folder, const std::vector<std::string>& from, const std::vector<std::string>& to, bool sub,
                    int depth) {
  if (depth > 64) return false;
  const auto entries = ListFolderAt(folder);
  bool ok = true;
  for (auto& [name, isFolder] : entries) {
    if (isFolder) {
      if (!sub) continue;
      TXFd child = OpenSubFolderAt(folder, name);
      ok = child.Valid() && RenameMatching(child.Get(), from, to, true, depth + 1) && ok;
      continue;
    }
    // Pattern pairs are used only up to the shorter of the two lists, and the first matching
    // source pattern decides; break skips the rest.
    for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
      if (!WildcardMatch(from[i], name)) continue;
      const size_t dot = name.find_last_of('.');
      // For example, from "*.htm" and to "*.html" turn "a.htm" into "a.html". A name with no dot
      // keeps the whole name, so "README" with "*.txt" becomes "README.txt".
      const std::string renamed = (dot == std::string::npos ? name : name.substr(0, dot)) + PatternExtension(to[i]);
      if (renamed == name) break;
      // An existing file with the new name is deleted first, because the rename refuses to
      // replace. A failed delete is recorded in ok, and the rename is still tried.
      if (ExistsAt(folder, renamed)) ok = DeleteFileAt(folder, renamed) && ok;
      ok = renameat2(folder, name.c_str(), folder, renamed.c_str(), RENAME_NOREPLACE) == 0 && ok;
      break;
    }
  }
  return ok;
}

}  // namespace

bool TXUIRenameFilesItem::Execute(TXUIContext& ctx) {
  TXFd dir = ctx.OpenFolder({TXTargetKind::Contents, FolderName});
  if (!dir.Valid()) return false;
  // Each of the two filter lists is split into patterns, and the n-th patterns of the two lists
  // form a pair.
  return RenameMatching(dir.Get(), SplitPatterns(SourceFilter), SplitPatterns(Filter), IncludeSubFolders, 0);
}

// --- menu and links ------------------------------------------------------------------------------------------

void TXUIGroupItem::Expand(const TXUIContext& ctx) {
  GroupName = ctx.Expand(GroupName);
  const std::string shell = ctx.Places.ShellFolder(FolderID);
  // FPath stays empty when the shell folder is unknown or the name is empty. Execute then fails
  // and the undo records an empty folder name.
  FPath = shell.empty() || GroupName.empty() ? std::string() : shell + "/" + GroupName;
}

bool TXUIGroupItem::Execute(TXUIContext& ctx) {
  return !FPath.empty() && ctx.OpenFolder({TXTargetKind::Folder, FPath}, !ctx.Guard).Valid();
}

TXUICustomItem* TXUIGroupItem::MakeUndo(TXCollection* log) const {
  auto* u = NewUndo<TXUIDelFolderItem>(log);
  // The undo removes the whole group folder by its full path, not by GroupName.
  u->FolderName = FPath;
  return u;
}

void TXUIIconItem::Expand(const TXUIContext& ctx) {
  LinkName = ctx.Expand(LinkName);
  FileName = ctx.Expand(FileName);
  Parameters = ctx.Expand(Parameters);
  WorkingFolder = ctx.Expand(WorkingFolder);
  // A desktop link uses a fixed folder id in place of FolderID.
  const std::string shell = ctx.Places.ShellFolder(IsDesktop ? 0x10 : FolderID);
  FPath = shell.empty() || LinkName.empty() ? std::string() : shell + "/" + LinkFileName(LinkName);
}

bool TXUIIconItem::Execute(TXUIContext& ctx) {
  // A skipped desktop link still counts as success. FSkipped also keeps MakeUndo from recording a
  // link that was never written.
  FSkipped = IsDesktop && !ctx.WantDesktopIcon;
  if (FSkipped) return true;
  if (FPath.empty()) return false;
  std::string leaf;
  TXFd dir = ctx.OpenParent({TXTargetKind::Link, FPath}, leaf, !ctx.Guard);
  if (!dir.Valid()) return false;
  std::string name = BaseName(FPath);
  name.resize(name.size() - 8);  // without ".desktop"
  // An existing link is replaced, and the file gets mode 0755 (rwxr-xr-x).
  return WriteFileAt(dir.Get(), leaf, DesktopEntryText(name, Description, FileName, Parameters, WorkingFolder), true,
                     -1, 0755);
}

TXUICustomItem* TXUIIconItem::MakeUndo(TXCollection* log) const {
  if (FSkipped) return nullptr;
  auto* u = NewUndo<TXUIDelFileItem>(log);
  u->FileName = FPath;
  return u;
}

TXUICustomItem* TXUIXIniItem::MakeUndo(TXCollection* log) const {
  auto* u = NewUndo<TXUIDelXIniItem>(log);
  u->FileName = FileName;
  u->ObjectName = ObjectName;
  u->ObjectClass = ObjectClass;
  u->ValueName = ValueName;
  return u;
}

// --- registry --------------------------------------------------------------------------------------------------

bool TXUIRegKeyItem::Execute(TXUIContext& ctx) {
  // A blank key is refused before the registry is touched.
  if (BlankKey()) return false;
  try {
    TRegistry reg(ctx.RegRoot(RootID));
    return reg.CreateKey(KeyName);
  } catch (...) {
    return false;
  }
}

TXUICustomItem* TXUIRegKeyItem::MakeUndo(TXCollection* log) const {
  auto* u = NewUndo<TXUIDelRegKeyItem>(log);
  u->RootID = RootID;
  u->KeyName = KeyName;
  return u;
}

void TXUIRegValItem::Expand(const TXUIContext& ctx) {
  TXUIRegKeyItem::Expand(ctx);
  ValueName = ctx.Expand(ValueName);
  Value = ctx.Expand(Value);
}

void TXUIRegValItem::Targets(TXTargets& out) const {
  out.DeclaredBy = StaticClass();
  // A start-up value is an autostart entry; either way something is written.
  out.Write(TXTargetKind::Registry, KeyName + "\\" + ValueName);
}

bool TXUIRegValItem::Execute(TXUIContext& ctx) {
  if (BlankKey()) return false;
  // A start-up value is written as a .desktop file in the autostart folder instead of the
  // registry. optrFailIfExists there tests for that file.
  if (IsRunKey(KeyName)) {
    const std::string entry = AutostartEntryName(ValueName);
    if (entry.empty()) return false;
    std::string leaf;
    TXFd dir = ctx.OpenParent({TXTargetKind::Link, ctx.Places.Autostart() + "/" + entry}, leaf, !ctx.Guard);
    if (!dir.Valid()) return false;
    if (Options == optrFailIfExists && ExistsAt(dir.Get(), leaf)) return false;
    // The value is a whole command line, kept as it is.
    std::string name = ValueName, command = Value;
    // Line breaks in the name or command are turned into spaces, so neither value can add further
    // lines to the entry file.
    for (std::string* v : {&name, &command})
      for (char& c : *v)
        if (c == '\n' || c == '\r') c = ' ';
    std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + command + "\n";
    return WriteFileAt(dir.Get(), leaf, text, true);
  }
  try {
    TRegistry reg(ctx.RegRoot(RootID));
    // The key is opened with the create flag set, so a missing key is made rather than refused.
    if (!reg.OpenKey(KeyName, true)) return false;
    if (Options == optrFailIfExists && reg.ValueExists(ValueName)) return false;
    double number = 0;
    switch (ValueType) {
      // Only "True" as matched by XSameText, or exactly "1", writes true. Any other text writes
      // false.
      case optrBoolean: reg.WriteBool(ValueName, XCore::XSameText(Value, "True") || Value == "1"); break;
      case optrString: reg.WriteString(ValueName, Value); break;
      case optrInteger: {
        int64_t n = 0;
        if (!XCore::XTextToInt64(Value, n)) return false;
        // The text is parsed as a 64-bit number, and only its low 32 bits are stored.
        reg.WriteInteger(ValueName, static_cast<int32_t>(n));
        break;
      }
      case optrFloat:
      case optrDate:
      case optrTime:
      case optrDateTime: {
        // The text's integer part and the digits after its ".".
        if (!XCore::XTextToFloat(Value, number)) return false;
        std::vector<uint8_t> bytes(sizeof number);
        memcpy(bytes.data(), &number, sizeof number);
        // The parsed double's 8 raw bytes, in memory order, are stored as a binary value.
        reg.WriteBinary(ValueName, bytes);
        break;
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

TXUICustomItem* TXUIRegValItem::MakeUndo(TXCollection* log) const {
  // The undo names the single value; the key created with it is left in place.
  auto* u = NewUndo<TXUIDelRegValItem>(log);
  u->RootID = RootID;
  u->KeyName = KeyName;
  u->ValueName = ValueName;
  return u;
}

}  // namespace XInstall
