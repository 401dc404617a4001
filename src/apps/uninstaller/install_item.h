// The base of every step an install log records: installing steps, the inverse steps the
// uninstaller replays, and the ones that act the same way both times. Each item class knows one
// action (Execute), replaces the path macros in its names (Expand) and says what it does
// (Describe). An installing item that succeeds with SaveUndo set makes its inverse (MakeUndo).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/publishing.h"

namespace XInstall {

using XCore::TXClass;
using XCore::TXCollection;
using XCore::TXCollectionItem;
using XCore::TXPersistent;
using XCore::TXSet;

enum TXUISection { isNone, isText, isComponent, isSearch, isUpgrade, isFolder, isFile, isGroup, isIcon, isIni, isReg,
                   isRegFile, isStart, isTemp };
X_ENUM(TXUISection, "isNone", "isText", "isComponent", "isSearch", "isUpgrade", "isFolder", "isFile", "isGroup",
       "isIcon", "isIni", "isReg", "isRegFile", "isStart", "isTemp")

enum TXUIErrorOptions { eoIgnore, eoShow, eoAbort };
X_ENUM(TXUIErrorOptions, "eoIgnore", "eoShow", "eoAbort")

enum TXUIConditions { cdAlways, cdDemo, cdReinstall, cdNotReinstall, cdOld, cdNotOld, cdCardMode, cdNotCardMode,
                      cdAllUsers, cdSingleUser };
X_ENUM(TXUIConditions, "cdAlways", "cdDemo", "cdReinstall", "cdNotReinstall", "cdOld", "cdNotOld", "cdCardMode",
       "cdNotCardMode", "cdAllUsers", "cdSingleUser")
using TXUIConditionSet = TXSet<TXUIConditions>;

enum TXUIFileOptions { optfNone, optfFailIfExists, optfConfirmOverwrite, optfIfNewer, optfConfirmIfOlder, optfRename };
X_ENUM(TXUIFileOptions, "optfNone", "optfFailIfExists", "optfConfirmOverwrite", "optfIfNewer", "optfConfirmIfOlder",
       "optfRename")

enum TXUIRegOptions { optrNone, optrFailIfExists };
X_ENUM(TXUIRegOptions, "optrNone", "optrFailIfExists")

enum TXUIRegValues { optrBoolean, optrString, optrFloat, optrInteger, optrDate, optrTime, optrDateTime };
X_ENUM(TXUIRegValues, "optrBoolean", "optrString", "optrFloat", "optrInteger", "optrDate", "optrTime", "optrDateTime")

enum TXUIXIniOptions { optxNone, optxFailIfExists };
X_ENUM(TXUIXIniOptions, "optxNone", "optxFailIfExists")

enum TXUISysParametersOptions { optsNone, optsUpdateIniFile, optsSendChange };
X_ENUM(TXUISysParametersOptions, "optsNone", "optsUpdateIniFile", "optsSendChange")

enum TXUISysProfileType { optProfileSection, optProfileString, optPrivateProfileSection, optPrivateProfileString };
X_ENUM(TXUISysProfileType, "optProfileSection", "optProfileString", "optPrivateProfileSection",
       "optPrivateProfileString")

enum TXUIMessageOptions { optmSend, optmSendTimeout, optmPost };
X_ENUM(TXUIMessageOptions, "optmSend", "optmSendTimeout", "optmPost")

enum TXUISearchOptions { optfOld, optfReinstall };
X_ENUM(TXUISearchOptions, "optfOld", "optfReinstall")

enum TXUISearchCheckOptions { optcVersion, optcBuild };
X_ENUM(TXUISearchCheckOptions, "optcVersion", "optcBuild")

class TXUIContext;

// What an item touches on disk, so that the uninstaller can check a whole log before it removes
// anything.
enum class TXTargetKind {
  File,      // one file is deleted or written
  Folder,    // an empty folder is removed or created
  Contents,  // files inside a folder are deleted or written
  Link,      // a menu, desktop or autostart entry (.desktop file)
  Program,   // a program is started
  Registry,  // a registry key or value (only ever written: removals are checked by key name)
};
struct TXTarget {
  TXTargetKind Kind;
  std::string Path;
  bool Writes = false;  // the item writes, copies, renames or creates it
};
// What an item class declares it touches. Every class declares for itself (DeclaredBy is its own
// class), so that a class added later without a declaration is refused, not trusted.
struct TXTargets {
  const TXClass* DeclaredBy = nullptr;
  std::vector<TXTarget> List;
  void Remove(TXTargetKind kind, const std::string& path) { List.push_back({kind, path, false}); }
  void Write(TXTargetKind kind, const std::string& path) { List.push_back({kind, path, true}); }
};

// Published: LogIdx, ErrorOptions, Section, Component, IsUndo, SaveUndo, Condition, UpgFromVer,
// UpgToVer.
class TXUICustomItem : public TXCollectionItem {
  X_CLASS(TXUICustomItem, TXCollectionItem)
  using TXCollectionItem::TXCollectionItem;

  uint8_t LogIdx = 0;
  TXUIErrorOptions ErrorOptions = eoIgnore;
  TXUISection Section = isNone;
  uint8_t Component = 0;
  bool IsUndo = false;
  bool SaveUndo = false;
  TXUIConditionSet Condition{cdAlways};
  std::string UpgFromVer;
  std::string UpgToVer;
  uint32_t LgID = 0;  // not filed

  // Replaces the path macros in the item's names.
  virtual void Expand(const TXUIContext& ctx) {}
  // The item's action; answers success.
  virtual bool Execute(TXUIContext& ctx) { return true; }
  // A text for progress.
  virtual std::string Describe() const { return {}; }
  // The paths the item touches (after Expand); each class sets out.DeclaredBy to itself.
  virtual void Targets(TXTargets& out) const {}
  // Installing items: the inverse item, appended to the log (null when the class has none).
  virtual TXUICustomItem* MakeUndo(TXCollection* log) const { return nullptr; }

  // Copies the base properties, and the class's own ones when the source is of the same class.
  bool AssignFrom(TXPersistent* source) override;

protected:
  // A new inverse item of class T in the log, marked as the inverse of this item.
  template <class T>
  T* NewUndo(TXCollection* log) const {
    T* u = XCore::XCreate<T>(log);
    u->ErrorOptions = eoIgnore;
    u->Condition = TXUIConditionSet{cdAlways};
    u->IsUndo = true;
    u->Section = Section;
    u->Component = Component;
    u->LgID = LgID;
    return u;
  }
};

// Every class a log may hold (for class creation by name and the log's class check).
const std::vector<const TXClass*>& InstallItemClasses();
void RegisterInstallClasses();

}  // namespace XInstall
