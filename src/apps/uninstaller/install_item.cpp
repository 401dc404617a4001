/*
 * Publishes the base properties of log items, copies items into one another, and keeps the fixed
 * list of item classes. That list serves both class registration and the filer's check of each
 * item's class.
 */
#include "apps/uninstaller/install_item.h"

#include "apps/uninstaller/install_log.h"
#include "apps/uninstaller/installing_items.h"
#include "apps/uninstaller/removing_items.h"
#include "apps/uninstaller/shared_items.h"

namespace XInstall {

// Each default here equals the member's initial value in the class.
X_PUBLISHED(TXUICustomItem) {
  p.Prop("LogIdx", &TXUICustomItem::LogIdx).Default(0);
  p.Prop("ErrorOptions", &TXUICustomItem::ErrorOptions).Default(eoIgnore);
  p.Prop("Section", &TXUICustomItem::Section).Default(isNone);
  p.Prop("Component", &TXUICustomItem::Component).Default(0);
  p.Prop("IsUndo", &TXUICustomItem::IsUndo).Default(false);
  p.Prop("SaveUndo", &TXUICustomItem::SaveUndo).Default(false);
  p.Prop("Condition", &TXUICustomItem::Condition).Default(TXUIConditionSet{cdAlways});
  p.Prop("UpgFromVer", &TXUICustomItem::UpgFromVer);
  p.Prop("UpgToVer", &TXUICustomItem::UpgToVer);
}

// Any source that is not a log item is refused. From the same class, every simple writable
// property is copied through its text; from another class, only the properties TXUICustomItem
// itself owns. LgID is not published, so it is copied by hand.
bool TXUICustomItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXUICustomItem*>(source);
  if (!s) return false;
  const bool sameClass = s->ClassType() == ClassType();
  for (const XCore::TXPropInfo* pi : ClassType()->Properties()) {
    if (!pi->IsSimple() || pi->ReadOnly) continue;
    if (!sameClass && pi->Owner != TXUICustomItem::StaticClass()) continue;
    pi->SetText(this, pi->GetText(s));
  }
  LgID = s->LgID;
  return true;
}

// The list is built once, on the first call. A class missing from it can neither be created by
// name nor pass the log's class check.
const std::vector<const TXClass*>& InstallItemClasses() {
  static const std::vector<const TXClass*> classes = {
      TXUIDelFolderItem::StaticClass(),   TXUIDelFileItem::StaticClass(),
      TXUIDelFilesItem::StaticClass(),    TXUIDelGroupItem::StaticClass(),
      TXUIDelIconItem::StaticClass(),     TXUIDelXIniItem::StaticClass(),
      TXUIDelRegKeyItem::StaticClass(),   TXUIDelRegValItem::StaticClass(),
      TXUITextItem::StaticClass(),        TXUIComponentItem::StaticClass(),
      TXUIFolderItem::StaticClass(),      TXUIFileItem::StaticClass(),
      TXUITextFileItem::StaticClass(),    TXUICopyFileItem::StaticClass(),
      TXUICopyFilesItem::StaticClass(),   TXUIRenameFileItem::StaticClass(),
      TXUIRenameFilesItem::StaticClass(), TXUIGroupItem::StaticClass(),
      TXUIIconItem::StaticClass(),        TXUIXIniItem::StaticClass(),
      TXUIRegKeyItem::StaticClass(),      TXUIRegValItem::StaticClass(),
      TXUIFolderSearchVersionItem::StaticClass(), TXUIRegSearchVersionItem::StaticClass(),
      TXUIExecuteItem::StaticClass(),     TXUISysParametersItem::StaticClass(),
      TXUISysProfilesItem::StaticClass(), TXUIMessageItem::StaticClass(),
  };
  return classes;
}

// The undo object and its parts are registered apart from the item classes, so they are never
// taken for log items in the check.
void RegisterInstallClasses() {
  for (const TXClass* c : InstallItemClasses()) XCore::RegisterClass(c);
  XCore::XRegisterClasses({TXUndo::StaticClass(), TXInstall::StaticClass(), TXUIAppItem::StaticClass(),
                           TXUIDesignObject::StaticClass(), TXUIStreamObject::StaticClass(),
                           TXStoredStream::StaticClass()});
}

}  // namespace XInstall
