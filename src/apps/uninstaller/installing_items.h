// The installing steps. The installer is not part of this program, but a log may hold any item
// class, and the tests install with these steps; each one that succeeds with SaveUndo set makes
// its inverse.
#pragma once

#include "apps/uninstaller/install_item.h"
#include "apps/uninstaller/install_log.h"
#include "apps/uninstaller/removing_items.h"

namespace XInstall {

// Nothing to do.
class TXUITextItem : public TXUICustomItem {
  X_CLASS(TXUITextItem, TXUICustomItem)
  explicit TXUITextItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isText; }
  std::string Text, TextName;
  void Targets(TXTargets& out) const override { out.DeclaredBy = StaticClass(); }
};

class TXUIComponentItem : public TXUICustomItem {
  X_CLASS(TXUIComponentItem, TXUICustomItem)
  explicit TXUIComponentItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isComponent; }
  std::string Title, Description;
  bool Required = false;
  uint8_t AppIdx = 0, Idx = 0;
  void Targets(TXTargets& out) const override { out.DeclaredBy = StaticClass(); }
};

// Creates a folder and its parents.
class TXUIFolderItem : public TXUICustomItem {
  X_CLASS(TXUIFolderItem, TXUICustomItem)
  explicit TXUIFolderItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isFolder; }
  std::string FolderName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override { return FolderName; }
  void Targets(TXTargets& out) const override {
    out.DeclaredBy = StaticClass();
    out.Write(TXTargetKind::Folder, FolderName);
  }
  TXUICustomItem* MakeUndo(TXCollection* log) const override;
};

// Common part of the steps that write one file after the overwrite decision.
class TXUIFileBaseItem : public TXUICustomItem {
  X_CLASS(TXUIFileBaseItem, TXUICustomItem)
  explicit TXUIFileBaseItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isFile; }
  std::string FileName;
  TXUIFileOptions Options = optfNone;
  void Expand(const TXUIContext& ctx) override;
  std::string Describe() const override { return FileName; }
  void Targets(TXTargets& out) const override {
    out.DeclaredBy = StaticClass();
    out.Write(TXTargetKind::File, FileName);
  }
  TXUICustomItem* MakeUndo(TXCollection* log) const override;

protected:
  // The written file, declared by a subclass.
  void DeclareWrite(TXTargets& out, const TXClass* cls) const {
    out.DeclaredBy = cls;
    out.Write(TXTargetKind::File, FileName);
  }
  // Writes the bytes to FileName when the overwrite decision allows (FileName may change to a
  // new name the user gave). version and stamp describe the new file (empty and 0 when unknown).
  bool WriteTarget(TXUIContext& ctx, const std::string& bytes, const std::string& version, double stamp);
};

// Writes its Data block to the file and gives the file the block's time stamp.
class TXUIFileItem : public TXUIFileBaseItem {
  X_CLASS(TXUIFileItem, TXUIFileBaseItem)
  explicit TXUIFileItem(TXCollection* c = nullptr);
  ~TXUIFileItem() override;
  // The bytes travel as the log's data item "Data", not inside the object text.
  TXUIStreamObject* Data() const { return FData; }
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override { DeclareWrite(out, StaticClass()); }
  bool AssignFrom(TXPersistent* source) override;

private:
  TXUIStreamObject* FData;
};

// Writes the installer text named TextName to the file.
class TXUITextFileItem : public TXUIFileBaseItem {
  X_CLASS(TXUITextFileItem, TXUIFileBaseItem)
  using TXUIFileBaseItem::TXUIFileBaseItem;
  std::string TextName;
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override { DeclareWrite(out, StaticClass()); }
};

// Copies SourceName to FileName.
class TXUICopyFileItem : public TXUIFileBaseItem {
  X_CLASS(TXUICopyFileItem, TXUIFileBaseItem)
  using TXUIFileBaseItem::TXUIFileBaseItem;
  std::string SourceName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override { DeclareWrite(out, StaticClass()); }
};

// Renames SourceName to FileName, deleting an existing target. No inverse.
class TXUIRenameFileItem : public TXUIFileBaseItem {
  X_CLASS(TXUIRenameFileItem, TXUIFileBaseItem)
  using TXUIFileBaseItem::TXUIFileBaseItem;
  std::string SourceName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override;
  TXUICustomItem* MakeUndo(TXCollection* log) const override { return nullptr; }
};

// Common part of the steps over the matching files of a folder.
class TXUIFilesBaseItem : public TXUICustomItem {
  X_CLASS(TXUIFilesBaseItem, TXUICustomItem)
  explicit TXUIFilesBaseItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isFile; }
  std::string FolderName, Filter;
  bool IncludeSubFolders = false;
  TXUIFileOptions Options = optfNone;
  void Expand(const TXUIContext& ctx) override;
  std::string Describe() const override { return FolderName + "/" + Filter; }
  void Targets(TXTargets& out) const override {
    out.DeclaredBy = StaticClass();
    out.Write(TXTargetKind::Contents, FolderName);
  }
};

// Copies the matching files of SourceFolder (and its subfolders) into FolderName.
class TXUICopyFilesItem : public TXUIFilesBaseItem {
  X_CLASS(TXUICopyFilesItem, TXUIFilesBaseItem)
  using TXUIFilesBaseItem::TXUIFilesBaseItem;
  std::string SourceFolder;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override {
    TXUIFilesBaseItem::Targets(out);
    out.DeclaredBy = StaticClass();
  }
  TXUICustomItem* MakeUndo(TXCollection* log) const override;
};

// Gives each file matching the n-th pattern of SourceFilter the extension of the n-th pattern of
// Filter. No inverse.
class TXUIRenameFilesItem : public TXUIFilesBaseItem {
  X_CLASS(TXUIRenameFilesItem, TXUIFilesBaseItem)
  using TXUIFilesBaseItem::TXUIFilesBaseItem;
  std::string SourceFilter;
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override {
    TXUIFilesBaseItem::Targets(out);
    out.DeclaredBy = StaticClass();
  }
};

// Creates a menu folder.
class TXUIGroupItem : public TXUICustomItem {
  X_CLASS(TXUIGroupItem, TXUICustomItem)
  explicit TXUIGroupItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isGroup; }
  int32_t FolderID = 0x02;
  std::string GroupName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override { return GroupName; }
  void Targets(TXTargets& out) const override {
    out.DeclaredBy = StaticClass();
    out.Write(TXTargetKind::Folder, FPath);
  }
  TXUICustomItem* MakeUndo(TXCollection* log) const override;

private:
  std::string FPath;
};

// Creates a link: a .desktop file in the menu, on the desktop or in the autostart folder.
class TXUIIconItem : public TXUICustomItem {
  X_CLASS(TXUIIconItem, TXUICustomItem)
  explicit TXUIIconItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isIcon; }
  int32_t FolderID = 0x02;
  int32_t IconIndex = 0;
  bool IsDesktop = false;
  std::string LinkName, Description, FileName, Parameters, WorkingFolder;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override { return LinkName; }
  void Targets(TXTargets& out) const override {
    out.DeclaredBy = StaticClass();
    out.Write(TXTargetKind::Link, FPath);
  }
  TXUICustomItem* MakeUndo(TXCollection* log) const override;

private:
  std::string FPath;
  bool FSkipped = false;
};

// Object settings files are not kept here: always fails.
class TXUIXIniItem : public TXUICustomItem {
  X_CLASS(TXUIXIniItem, TXUICustomItem)
  explicit TXUIXIniItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isIni; }
  std::string FileName, ObjectName, ObjectClass, ValueName, Value;
  TXUIXIniOptions Options = optxNone;
  bool Execute(TXUIContext& ctx) override { return false; }
  std::string Describe() const override { return FileName; }
  void Targets(TXTargets& out) const override {
    out.DeclaredBy = StaticClass();
    out.Write(TXTargetKind::File, FileName);
  }
  TXUICustomItem* MakeUndo(TXCollection* log) const override;
};

// Creates a key.
class TXUIRegKeyItem : public TXUIRegBaseItem {
  X_CLASS(TXUIRegKeyItem, TXUIRegBaseItem)
  using TXUIRegBaseItem::TXUIRegBaseItem;
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override {
    out.DeclaredBy = StaticClass();
    out.Write(TXTargetKind::Registry, KeyName);
  }
  TXUICustomItem* MakeUndo(TXCollection* log) const override;
};

// Writes a value; in the start-up list, an autostart entry.
class TXUIRegValItem : public TXUIRegKeyItem {
  X_CLASS(TXUIRegValItem, TXUIRegKeyItem)
  using TXUIRegKeyItem::TXUIRegKeyItem;
  std::string ValueName, Value;
  TXUIRegValues ValueType = optrString;
  void Expand(const TXUIContext& ctx) override;
  // A start-up entry is checked when its folder is opened.
  bool Execute(TXUIContext& ctx) override;
  // The value, and in the start-up list the autostart entry that stands for it.
  void Targets(TXTargets& out) const override;
  TXUICustomItem* MakeUndo(TXCollection* log) const override;
};

class TXUIFolderSearchVersionItem : public TXUICustomItem {
  X_CLASS(TXUIFolderSearchVersionItem, TXUICustomItem)
  explicit TXUIFolderSearchVersionItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isSearch; }
  std::string FileName, FromVersion, ToVersion;
  bool Find = false;
  TXSet<TXUISearchOptions> Options;
  void Targets(TXTargets& out) const override { out.DeclaredBy = StaticClass(); }
};

class TXUIRegSearchVersionItem : public TXUIFolderSearchVersionItem {
  X_CLASS(TXUIRegSearchVersionItem, TXUIFolderSearchVersionItem)
  using TXUIFolderSearchVersionItem::TXUIFolderSearchVersionItem;
  uint32_t RootID = 0x80000001u;
  std::string KeyName, ValueName;
  void Targets(TXTargets& out) const override { out.DeclaredBy = StaticClass(); }
};

// Day numbers (days since 1899-12-30) and seconds since 1970.
int64_t DayNumberToUnix(double day);
double UnixToDayNumber(int64_t seconds);
// The overwrite test of optfIfNewer: whether a new file (version text, time stamp) may replace an
// existing one (its version text, empty when unknown, and its time stamp).
bool NewFileIsNotOlder(const std::string& newVersion, double newStamp, const std::string& oldVersion,
                       double oldStamp);

}  // namespace XInstall
