// The install log's objects: the undo object with the product's application entries, the look of
// the uninstall window and the list of items, and the uninstaller's own stored data block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/uninstaller/install_item.h"
#include "formats/stored_data.h"
#include "lang/language_table.h"

namespace XInstall {

// The uninstaller's data block: the same as the library's, but it publishes TimeStamp before
// Size and decodes "CData" in 32 KiB steps.
// Published: Name, Compressed, DataClass, FileName, Version, TimeStamp, Size.
class TXUIStreamObject : public XCore::TXStreamObject {
  X_CLASS(TXUIStreamObject, XCore::TXNamedPersistent)
  TXUIStreamObject() { FInflateChunk = 32 * 1024; }
};

// A component carrying one data block (the uninstaller's language containers).
class TXStoredStream : public XCore::TXComponent {
  X_CLASS(TXStoredStream, XCore::TXComponent)
  explicit TXStoredStream(XCore::TXComponent* owner = nullptr);
  ~TXStoredStream() override;
  TXUIStreamObject* Data() const { return FData; }

private:
  TXUIStreamObject* FData;
};

// Published: TopColor1, TopColor2, FontColor, ShadowColor (colours as 0x00BBGGRR), TopImage.
class TXUIDesignObject : public TXPersistent {
  X_CLASS(TXUIDesignObject, TXPersistent)
  TXUIDesignObject();
  ~TXUIDesignObject() override;
  int32_t TopColor1 = 0x00FFFFFF;
  int32_t TopColor2 = 0x00FFFFFF;
  int32_t FontColor = 0x00C0C0C0;
  int32_t ShadowColor = 0;
  // The banner travels as the log's data item "TopImage", not inside the object text.
  XCore::TXImageObject* TopImage() const { return FTopImage; }
  void Clear() override;
  bool AssignFrom(TXPersistent* source) override;

private:
  XCore::TXImageObject* FTopImage;
};

// One application entry; the first is the product.
class TXUIAppItem : public XLumen::TXLocalizedCollectionItem {
  X_CLASS(TXUIAppItem, XLumen::TXLocalizedCollectionItem)
  explicit TXUIAppItem(TXCollection* collection = nullptr);
  ~TXUIAppItem() override;

  bool optSaveLog = false, optCleanFolders = false, optRequired = false, optShowComponentsTitle = false;
  uint8_t AppIdx = 0, LogIdx = 0;
  std::string Title, LogTitle, Icon, Version;
  std::string Mutex;       // names of mutexes that exist while the product runs, one a line
  std::string MutexTitle;  // the product's name in the messages about it
  std::string WndTitle;    // titles of the running product's message windows, one a line
  std::string Folder;
  std::string LaunchOperation = "open";
  std::string Launch, LaunchParams, UIExe, UILog;
  std::vector<std::string> CleanFolders;  // folders offered for deletion at the end
  XLumen::TXStringCollection* UIInfo() const { return FUIInfo; }
  XLumen::TXStringCollection* TitleExtension() const { return FTitleExtension; }
  bool AssignFrom(TXPersistent* source) override;

private:
  XLumen::TXStringCollection* FUIInfo;
  XLumen::TXStringCollection* FTitleExtension;
};

// Published: Design, AppItems, optAdminRequired, optSilent, optRestart. The item list is filed
// as the log group's collection.
class TXCustomUI : public TXPersistent {
  X_CLASS(TXCustomUI, TXPersistent)
  TXCustomUI();
  ~TXCustomUI() override;
  TXUIDesignObject* Design() const { return FDesign; }
  TXCollection* AppItems() const { return FAppItems; }
  TXCollection* Items() const { return FItems; }
  TXUIAppItem* App(int i) const { return FAppItems->ItemAs<TXUIAppItem>(i); }
  TXUICustomItem* Item(int i) const { return FItems->ItemAs<TXUICustomItem>(i); }
  bool optAdminRequired = false, optSilent = false, optRestart = false;
  void Clear() override;

private:
  TXUIDesignObject* FDesign;
  TXCollection* FAppItems;
  TXCollection* FItems;
};

class TXUndo : public TXCustomUI {
  X_CLASS(TXUndo, TXCustomUI)
};

class TXInstall : public TXCustomUI {
  X_CLASS(TXInstall, TXCustomUI)
};

}  // namespace XInstall
