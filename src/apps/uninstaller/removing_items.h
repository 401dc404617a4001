// The items an uninstaller normally finds in a log: the inverses of the installing steps.
#pragma once

#include "apps/uninstaller/install_item.h"

namespace XInstall {

// Removes a folder; succeeds only when it was empty.
class TXUIDelFolderItem : public TXUICustomItem {
  X_CLASS(TXUIDelFolderItem, TXUICustomItem)
  explicit TXUIDelFolderItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isFolder; }
  std::string FolderName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override { return FolderName; }
  void Targets(TXTargets& out) const override;
};

// Deletes a file (a missing one counts as deleted).
class TXUIDelFileItem : public TXUICustomItem {
  X_CLASS(TXUIDelFileItem, TXUICustomItem)
  explicit TXUIDelFileItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isFile; }
  std::string FileName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override { return FileName; }
  void Targets(TXTargets& out) const override;
};

// Deletes the files matching Filter ("a;b") in a folder, and in its subfolders when asked.
class TXUIDelFilesItem : public TXUICustomItem {
  X_CLASS(TXUIDelFilesItem, TXUICustomItem)
  explicit TXUIDelFilesItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isFile; }
  std::string FolderName, Filter;
  bool IncludeSubFolders = false;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override;
  void Targets(TXTargets& out) const override;
};

// Removes a menu folder (when empty); a missing one counts as removed.
class TXUIDelGroupItem : public TXUICustomItem {
  X_CLASS(TXUIDelGroupItem, TXUICustomItem)
  explicit TXUIDelGroupItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isGroup; }
  int32_t FolderID = 0x02;  // the programs menu
  std::string GroupName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override { return GroupName; }
  void Targets(TXTargets& out) const override;
  std::string PathIn(const TXUIContext& ctx) const;

private:
  std::string FPath;  // known after Expand
};

// Deletes a link (.desktop file); a missing one counts as deleted.
class TXUIDelIconItem : public TXUICustomItem {
  X_CLASS(TXUIDelIconItem, TXUICustomItem)
  explicit TXUIDelIconItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isIcon; }
  int32_t FolderID = 0x02;
  std::string LinkName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  std::string Describe() const override { return LinkName; }
  void Targets(TXTargets& out) const override;

private:
  std::string FPath;
};

// Nothing to undo; always succeeds.
class TXUIDelXIniItem : public TXUICustomItem {
  X_CLASS(TXUIDelXIniItem, TXUICustomItem)
  explicit TXUIDelXIniItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isIni; }
  std::string FileName, ObjectName, ObjectClass, ValueName;
  bool Execute(TXUIContext& ctx) override { return true; }
  std::string Describe() const override { return FileName; }
  void Targets(TXTargets& out) const override { out.DeclaredBy = StaticClass(); }
};

// Common part of the registry items.
class TXUIRegBaseItem : public TXUICustomItem {
  X_CLASS(TXUIRegBaseItem, TXUICustomItem)
  explicit TXUIRegBaseItem(TXCollection* c = nullptr) : TXUICustomItem(c) { Section = isReg; }
  uint32_t RootID = 0x80000001u;  // the current user
  TXUIRegOptions Options = optrNone;
  std::string KeyName;
  void Expand(const TXUIContext& ctx) override;
  std::string Describe() const override { return KeyName; }
  // A key name that is empty or only blanks.
  bool BlankKey() const;
};

// Deletes a key with everything below it.
class TXUIDelRegKeyItem : public TXUIRegBaseItem {
  X_CLASS(TXUIDelRegKeyItem, TXUIRegBaseItem)
  using TXUIRegBaseItem::TXUIRegBaseItem;
  bool Execute(TXUIContext& ctx) override;
  // No file; the key itself is checked by name (ForbiddenKeyReason).
  void Targets(TXTargets& out) const override { out.DeclaredBy = StaticClass(); }
};

// Deletes a value; a key that does not exist counts as success.
class TXUIDelRegValItem : public TXUIRegBaseItem {
  X_CLASS(TXUIDelRegValItem, TXUIRegBaseItem)
  using TXUIRegBaseItem::TXUIRegBaseItem;
  std::string ValueName;
  void Expand(const TXUIContext& ctx) override;
  bool Execute(TXUIContext& ctx) override;
  void Targets(TXTargets& out) const override;

private:
  std::string FEntry;  // the autostart entry of a start-up value, known after Expand
};

// Why a key may not be deleted by a log: a whole top-level key, or the start-up list or a key
// above it. Empty when it may.
std::string ForbiddenKeyReason(const std::string& keyName);

}  // namespace XInstall
