/*
 * Runs the news dialog. Open starts an asynchronous toc fetch through the engine. Fetched fills
 * the entry collection, drops an update entry the running version already covers, and calls
 * ShowEntries. ShowEntries builds the panel groups and then either shows a message box for an
 * empty list or runs the dialog modally. The content frame comes from the ContentFrameClass
 * factory, and OnBeforeShow rebuilds the panels from FEntries and FGroups before each show. A
 * fetch callback holds FAlive only weakly, so a late answer after destruction touches nothing.
 * TXCheckForUpdates observes the application engine and calls Open on the check-for-updates
 * action.
 */
#include "net/news_dialog.h"

#include <QVBoxLayout>

#include "core/aspects.h"
#include "lang/registry_settings.h"
#include "net/net_settings.h"
#include "net/net_texts.h"
#include "net/request_params.h"
#include "ui/about_dialog.h"
#include "ui/message_box.h"
#include "ui/screen_metrics.h"
#include "ui/texts.h"
#include "lang/text_macros.h"
#include "text_ids.h"

namespace XNet {

using XLumen::XScaled;

// The layout stretches the panel box with the window, down to a minimum of 488 by 350 scaled
// pixels inside 6-pixel scaled margins.
TXNetTocFre::TXNetTocFre(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(XScaled(6), XScaled(6), XScaled(6), XScaled(6));
  TocBox = new TXITocPanels(this);
  TocBox->setFrameShape(QFrame::StyledPanel);
  TocBox->setMinimumSize(XScaled(488), XScaled(350));
  layout->addWidget(TocBox);
}

TXNetTocDialog::TXNetTocDialog(TXNetEngine* engine)
    : FEngine(engine),
      FEntries(XCore::XCreate<TXTocCollection>()),
      FGroups(XCore::XCreate<TXTocGroupCollection>()),
      FDialog(XCore::XCreate<XLumen::TXCustomDialog>(nullptr)) {
  FDialog->CloseFrameClass = XLumen::XFrameClass<XLumen::TXCmdClose>;
  // The factory runs when the dialog builds its window. It sets up the panel box and records the
  // frame in FFrame, a QPointer that reads null again once Qt deletes the frame.
  FDialog->ContentFrameClass = [this](QWidget* parent) -> QWidget* {
    auto* frame = new TXNetTocFre(parent);
    TXITocPanels* box = frame->TocBox;
    box->LinkAlign = TXLinkAlign::talText;
    box->Columns = 0;
    box->FullWidth = true;
    // OnTocAction is looked up at click time, so it may be assigned any time after construction.
    box->OnTocAction = [this](TXITocPanel* p, TXTocItem* e, TXTocActionItem* a) {
      if (OnTocAction) OnTocAction(p, e, a);
    };
    box->OnDownload = [this](TXTocItem* e, TXTocActionItem* a) { Download(e, a); };
    FFrame = frame;
    return frame;
  };
  // The panels are rebuilt from the current entries and groups just before every show, so
  // ShowEntries only has to fill those two collections.
  FDialog->OnBeforeShow = [this](XLumen::TXCustomDialog*) {
    if (FFrame) FFrame->TocBox->Build(*FEntries, *FGroups, optShowGroups);
  };
}

// FEntries is freed by its unique_ptr deleter after this body, and the shared flag goes with the
// members, expiring the weak copy that a pending fetch callback holds.
TXNetTocDialog::~TXNetTocDialog() {
  *FAlive = false;
  XCore::XFree(FDialog);
  XCore::XFree(FGroups);
}

bool TXNetTocDialog::Showing() const { return FDialog->Form() && FDialog->Form()->isVisible(); }

// A named file must get a target from OfferedDownloadTarget within DownloadFolder; otherwise a
// warning box names the file and nothing is downloaded. Param lines get the language parameter
// appended.
void TXNetTocDialog::Download(TXTocItem* entry, TXTocActionItem* action) {
  if (!FEngine) return;
  const TXTocDownload d = ParseDownloadArgs(action->Args);
  std::vector<std::string> params;
  if (!d.Param.empty()) {
    params = XCore::XTextToLines(d.Param);
    TXCustomHTTPParamsWriter::AddLanguage(params);
  }
  std::string target;
  if (!d.File.empty() && !OfferedDownloadTarget(d.File, DownloadFolder, target)) {
    XLumen::ShowMessageBox(XLumen::XFormatText(QString::fromStdString(NetText(txtNetBadTarget)), {QString::fromStdString(d.File)}),
                           QString::fromStdString(entry->Caption()->Current()), XLumen::TXIcon{XLumen::xiWarning});
    return;
  }
  FEngine->Download(entry->Caption()->Current(), d.Url, d.DialogFlags(), d.File.empty(), params, target, {});
}

// A second fetch is refused while one runs or the dialog is visible. FFetching stays true until
// the callback reaches a living dialog.
void TXNetTocDialog::Open(const TXTocRequest& request) {
  if (Showing() || FFetching || !FEngine) return;
  FFetching = true;
  std::weak_ptr<bool> alive = FAlive;
  StartTocFetch(*FEngine, request, [this, alive](uint32_t code, const std::string&, TXTocEntries& entries) {
    // The dialog may have been destroyed while the fetch ran; the expired weak flag makes the
    // callback return before touching freed members.
    if (alive.expired()) return;
    FFetching = false;
    Fetched(code, entries);
  });
}

void TXNetTocDialog::Fetched(uint32_t code, TXTocEntries& entries) {
  // A failed fetch has shown its error in the download dialog; nothing new shows nothing.
  if (code != XCore::errNone || !entries) return;
  // LastUpdate is stamped only for a successful, non-empty fetch. Clearing FGroups makes
  // BuildPanelGroups derive the groups again from the new entries.
  XNetSettings().LastUpdate = XCore::XNowDateTime();
  FGroups->Clear();
  FEntries->AssignFrom(entries.get());
  FilterUpdateEntry(*FEntries, Version);
  optShowEmpty = false;
  EmptyMessage = XLumen::XText(XLumen::txtNoNews).toStdString();
  ShowEntries();
}

bool TXNetTocDialog::ShowEntries() {
  // A size of 0 or less falls back to 500 by 362.
  const int w = DlgWidth > 0 ? DlgWidth : 500, h = DlgHeight > 0 ? DlgHeight : 362;
  FDialog->Size = QSize(w, h);
  const QString caption = Caption.empty() ? XLumen::XText(XLumen::txtNewsCaption) : QString::fromStdString(Caption);
  FDialog->Caption = caption;
  FEntries->LogActions = optSaveLog;
  FEntries->DefaultLog.clear();
  FEntries->OtherLog.clear();
  // Known before the window opens, so an empty list is told in a box instead.
  if (!optShowEmpty && BuildPanelGroups(*FEntries, *FGroups, optShowGroups).empty()) {
    if (!EmptyMessage.empty())
      XLumen::ShowMessageBox(QString::fromStdString(EmptyMessage), caption, XLumen::TXIcon{XLumen::xiInformation});
    return false;
  }
  // BuildPanelGroups above has already moved group-defining entries into FGroups and sorted both
  // collections, so the rebuild in OnBeforeShow sees this same layout.
  FDialog->Execute();
  return true;
}

TXCheckForUpdates::TXCheckForUpdates(TXNetTocDialog* dialog, TXTocRequest request)
    : FDialog(dialog), FRequest(std::move(request)) {
  // Only action aspects are observed. The destructor removes the observer, so the engine stops
  // calling this object once it goes away.
  if (XCore::IXEngine* engine = XCore::XAppEngine())
    engine->AddObserver(XCore::TXActionAspect::StaticClass(), XCore::TXNotificationMethod(this, &TXCheckForUpdates::OnAction));
}

TXCheckForUpdates::~TXCheckForUpdates() {
  if (XCore::IXEngine* engine = XCore::XAppEngine()) engine->RemoveObserverObject(this);
}

void TXCheckForUpdates::OnAction(XCore::IXNotification* n) {
  auto* a = n->AspectAs<XCore::TXActionAspect>();
  // Other actions and a null dialog are ignored. Open itself ignores the request while the dialog
  // is showing or fetching.
  if (a && a->Action == XLumen::xaCheckForUpdates && FDialog) FDialog->Open(FRequest);
}

}  // namespace XNet
