/*
 * Publishes the objects that make up an install log: the stream object, the stored stream, the
 * design with its banner, the application entries, and the undo object that holds them. Each owner
 * creates its sub-objects in its constructor and frees them in its destructor. Clear resets an
 * object to its published defaults, and AssignFrom copies from an object of the same class.
 */
#include "apps/uninstaller/install_log.h"

namespace XInstall {

using XCore::XCreate;
using XCore::XFree;

// Without a Default, every one of these properties is written.
X_PUBLISHED(TXUIStreamObject) {
  p.Prop("Compressed", &TXUIStreamObject::Compressed);  // no default: always written
  p.Prop("DataClass", &TXUIStreamObject::DataClass);
  p.Prop("FileName", &TXUIStreamObject::FileName);
  p.Prop("Version", &TXUIStreamObject::Version);
  p.Prop("TimeStamp", &TXUIStreamObject::TimeStamp);
  p.Prop("Size", &TXUIStreamObject::Size);
}

X_PUBLISHED(TXStoredStream) { p.Prop("Data", &TXStoredStream::Data); }

// The stored stream owns its data object and frees it in its destructor.
TXStoredStream::TXStoredStream(XCore::TXComponent* owner) : TXComponent(owner), FData(XCreate<TXUIStreamObject>()) {}

TXStoredStream::~TXStoredStream() { XFree(FData); }

// --- design ----------------------------------------------------------------------------------------------

X_PUBLISHED(TXUIDesignObject) {
  p.Prop("TopColor1", &TXUIDesignObject::TopColor1).Default(0x00FFFFFF);
  p.Prop("TopColor2", &TXUIDesignObject::TopColor2).Default(0x00FFFFFF);
  p.Prop("FontColor", &TXUIDesignObject::FontColor).Default(0x00C0C0C0);
  p.Prop("ShadowColor", &TXUIDesignObject::ShadowColor).Default(0);
  p.Prop("TopImage", &TXUIDesignObject::TopImage);
}

// The image's bytes are kept out of its published text; the filer carries them as the "TopImage"
// data item.
TXUIDesignObject::TXUIDesignObject() : FTopImage(XCreate<XCore::TXImageObject>()) { FTopImage->SetStoreData(false); }

TXUIDesignObject::~TXUIDesignObject() { XFree(FTopImage); }

// These values match the published defaults. The image's size is zeroed as well as its contents.
void TXUIDesignObject::Clear() {
  TopColor1 = TopColor2 = 0x00FFFFFF;
  FontColor = 0x00C0C0C0;
  ShadowColor = 0;
  FTopImage->Clear();
  FTopImage->Width = FTopImage->Height = 0;
}

// A source that is not a design is refused. The image is copied through Assign, not by pointer,
// since each design owns its own.
bool TXUIDesignObject::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXUIDesignObject*>(source);
  if (!s) return false;
  TopColor1 = s->TopColor1;
  TopColor2 = s->TopColor2;
  FontColor = s->FontColor;
  ShadowColor = s->ShadowColor;
  FTopImage->Assign(s->FTopImage);
  return true;
}

// --- application entries ------------------------------------------------------------------------------

X_PUBLISHED(TXUIAppItem) {
  p.Prop("optSaveLog", &TXUIAppItem::optSaveLog).Default(false);
  p.Prop("optCleanFolders", &TXUIAppItem::optCleanFolders).Default(false);
  p.Prop("optRequired", &TXUIAppItem::optRequired).Default(false);
  p.Prop("optShowComponentsTitle", &TXUIAppItem::optShowComponentsTitle).Default(false);
  p.Prop("AppIdx", &TXUIAppItem::AppIdx).Default(0);
  p.Prop("LogIdx", &TXUIAppItem::LogIdx).Default(0);
  p.Prop("Title", &TXUIAppItem::Title);
  p.Prop("LogTitle", &TXUIAppItem::LogTitle);
  p.Prop("Icon", &TXUIAppItem::Icon);
  p.Prop("Version", &TXUIAppItem::Version);
  p.Prop("Mutex", &TXUIAppItem::Mutex);
  p.Prop("MutexTitle", &TXUIAppItem::MutexTitle);
  p.Prop("WndTitle", &TXUIAppItem::WndTitle);
  p.Prop("Folder", &TXUIAppItem::Folder);
  p.Prop("LaunchOperation", &TXUIAppItem::LaunchOperation);
  p.Prop("Launch", &TXUIAppItem::Launch);
  p.Prop("LaunchParams", &TXUIAppItem::LaunchParams);
  p.Prop("UIExe", &TXUIAppItem::UIExe);
  p.Prop("UILog", &TXUIAppItem::UILog);
  p.Prop("CleanFolders", &TXUIAppItem::CleanFolders);
  p.Prop("UIInfo", &TXUIAppItem::UIInfo);
  p.Prop("TitleExtension", &TXUIAppItem::TitleExtension);
}

// Both string collections are owned by the item and freed in its destructor.
TXUIAppItem::TXUIAppItem(TXCollection* collection)
    : TXLocalizedCollectionItem(collection),
      FUIInfo(XCreate<XLumen::TXStringCollection>()),
      FTitleExtension(XCreate<XLumen::TXStringCollection>()) {}

TXUIAppItem::~TXUIAppItem() {
  XFree(FUIInfo);
  XFree(FTitleExtension);
}

// A source that is not an app item gets only the base copy. Otherwise the simple properties follow
// the base copy, and the two collections, which are not simple properties, are copied with Assign.
bool TXUIAppItem::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXUIAppItem*>(source);
  if (!s) return TXLocalizedCollectionItem::AssignFrom(source);
  TXLocalizedCollectionItem::AssignFrom(source);
  for (const XCore::TXPropInfo* pi : ClassType()->Properties())
    if (pi->IsSimple() && !pi->ReadOnly) pi->SetText(this, pi->GetText(s));
  FUIInfo->Assign(s->FUIInfo);
  FTitleExtension->Assign(s->FTitleExtension);
  return true;
}

// --- the undo object -------------------------------------------------------------------------------------

X_PUBLISHED(TXCustomUI) {
  p.Prop("Design", &TXCustomUI::Design);
  p.Prop("AppItems", &TXCustomUI::AppItems);
  p.Prop("optAdminRequired", &TXCustomUI::optAdminRequired).Default(false);
  p.Prop("optSilent", &TXCustomUI::optSilent).Default(false);
  p.Prop("optRestart", &TXCustomUI::optRestart).Default(false);
}
// Both log classes are registered under their names, so a log's item 0 can name either one.
X_REGISTER_CLASS(TXUndo)
X_REGISTER_CLASS(TXInstall)

TXCustomUI::TXCustomUI()
    : FDesign(XCreate<TXUIDesignObject>()),
      FAppItems(XCreate<TXCollection>(TXUIAppItem::StaticClass(), this)),
      FItems(XCreate<TXCollection>(TXUICustomItem::StaticClass(), this)) {}

// The objects are freed in the reverse of the order the constructor creates them.
TXCustomUI::~TXCustomUI() {
  XFree(FItems);
  XFree(FAppItems);
  XFree(FDesign);
}

// Clearing the collections frees the items and application entries, so pointers into them go
// stale.
void TXCustomUI::Clear() {
  optAdminRequired = optSilent = optRestart = false;
  FDesign->Clear();
  FAppItems->Clear();
  FItems->Clear();
}

}  // namespace XInstall
