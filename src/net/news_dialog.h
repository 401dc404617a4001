// The news and updates dialog: fetches the entries from the maker's server (the "toc" job),
// drops the update announcement when this program is already that new, and shows the entries
// in panels. Opened from the about dialog's "Check for Updates".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "net/download_dialog.h"
#include "net/download_target.h"
#include "net/news_fetch.h"
#include "net/news_panels.h"
#include <QPointer>

#include "ui/older_dialogs.h"

namespace XNet {

// The dialog's content: the white panel box (488 x 350 design pixels, anchored on all sides).
class TXNetTocFre : public QWidget {
  Q_OBJECT
public:
  explicit TXNetTocFre(QWidget* parent = nullptr);
  TXITocPanels* TocBox = nullptr;
};

class TXNetTocDialog {
public:
  explicit TXNetTocDialog(TXNetEngine* engine);
  ~TXNetTocDialog();

  int DlgWidth = 0, DlgHeight = 0;  // 0: the form's own size
  bool optShowGroups = true;
  bool optSaveLog = false;
  bool optShowEmpty = false;
  std::string Caption;       // empty: the language's "News and Updates"
  std::string EmptyMessage;  // shown instead of an empty dialog
  // Where an entry's download goes: an entry names only the file, never the folder.
  std::string DownloadFolder = UserDownloadFolder();
  std::function<void(TXITocPanel*, TXTocItem*, TXTocActionItem*)> OnTocAction;
  // The running program's version (its own unless a test sets another).
  XCore::TXAPVersion Version = XCore::TXAPVersion::Program();

  TXTocCollection* Entries() const { return FEntries.get(); }
  TXTocGroupCollection* Groups() const { return FGroups; }
  // The content while the window exists (null otherwise).
  TXNetTocFre* Frame() const { return FFrame; }
  bool Showing() const;
  bool Fetching() const { return FFetching; }

  // Starts the fetch unless the dialog is showing or fetching; the dialog shows (modally) when the
  // entries have come.
  void Open(const TXTocRequest& request);
  // Shows the entries held now (modally); false when there was nothing to show.
  bool ShowEntries();

private:
  void Fetched(uint32_t code, TXTocEntries& entries);
  void Download(TXTocItem* entry, TXTocActionItem* action);
  TXNetEngine* FEngine;
  TXTocEntries FEntries;
  TXTocGroupCollection* FGroups;
  XLumen::TXCustomDialog* FDialog;
  QPointer<TXNetTocFre> FFrame;
  bool FFetching = false;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Opens the dialog when the application engine announces "Check for Updates" (action -210).
class TXCheckForUpdates {
public:
  TXCheckForUpdates(TXNetTocDialog* dialog, TXTocRequest request);
  ~TXCheckForUpdates();

private:
  void OnAction(XCore::IXNotification* n);
  TXNetTocDialog* FDialog;
  TXTocRequest FRequest;
};

}  // namespace XNet
