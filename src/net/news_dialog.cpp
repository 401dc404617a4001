#include "net/news_dialog.h"

#include <QResizeEvent>

#include "core/aspects.h"
#include "lang/registry_settings.h"
#include "net/net_settings.h"
#include "net/request_params.h"
#include "ui/about_dialog.h"
#include "ui/message_box.h"
#include "ui/screen_metrics.h"
#include "ui/texts.h"

namespace XNet {

using XLumen::XScaled;

namespace {
constexpr uint32_t kNewsCaption = 0x8100BA12, kNoNews = 0x8600F77D;
}

TXNetTocForm::TXNetTocForm(QWidget* parent) : TXWinForm(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  resize(XScaled(500), XScaled(362 + 35));
  TocBox = new TXITocPanels(this);
  TocBox->setFrameShape(QFrame::StyledPanel);
  Commands = XLumen::XNewFrame<XLumen::TXCmdClose>(this);
  SetCancelButton(Commands->CancelButton());
}

void TXNetTocForm::resizeEvent(QResizeEvent* e) {
  TXWinForm::resizeEvent(e);
  LayoutControls();
}

void TXNetTocForm::LayoutControls() {
  const int frameHeight = XScaled(35);
  TocBox->setGeometry(XScaled(6), XScaled(6), width() - XScaled(12), height() - frameHeight - XScaled(6));
  Commands->setGeometry(0, height() - frameHeight, width(), frameHeight);
}

TXNetTocDialog::TXNetTocDialog(TXNetEngine* engine)
    : FEngine(engine), FEntries(XCore::XCreate<TXTocCollection>()), FGroups(XCore::XCreate<TXTocGroupCollection>()) {}

TXNetTocDialog::~TXNetTocDialog() {
  *FAlive = false;
  delete FForm;
  XCore::XFree(FGroups);
}

bool TXNetTocDialog::Showing() const { return FForm && FForm->isVisible(); }

void TXNetTocDialog::Open(const TXTocRequest& request) {
  if (Showing() || FFetching || !FEngine) return;
  FFetching = true;
  std::weak_ptr<bool> alive = FAlive;
  StartTocFetch(*FEngine, request, [this, alive](uint32_t code, const std::string&, TXTocEntries& entries) {
    if (alive.expired()) return;
    FFetching = false;
    Fetched(code, entries);
  });
}

void TXNetTocDialog::Fetched(uint32_t code, TXTocEntries& entries) {
  // A failed fetch has shown its error in the download dialog; nothing new shows nothing.
  if (code != XCore::errNone || !entries) return;
  XNetSettings().LastUpdate = XCore::XNowDateTime();
  FGroups->Clear();
  FEntries->AssignFrom(entries.get());
  FilterUpdateEntry(*FEntries, Version);
  optShowEmpty = false;
  EmptyMessage = XLumen::XText(kNoNews).toStdString();
  ShowEntries();
}

bool TXNetTocDialog::ShowEntries() {
  if (!FForm) {
    FForm = XLumen::XNewForm<TXNetTocForm>();
    FForm->TocBox->LinkAlign = TXLinkAlign::talText;
    FForm->TocBox->Columns = 0;
    FForm->TocBox->FullWidth = true;
    FForm->TocBox->OnTocAction = [this](TXITocPanel* p, TXTocItem* e, TXTocActionItem* a) {
      if (OnTocAction) OnTocAction(p, e, a);
    };
    FForm->TocBox->OnDownload = [this](TXTocItem* e, TXTocActionItem* a) {
      if (!FEngine) return;
      const TXTocDownload d = ParseDownloadArgs(a->Args);
      std::vector<std::string> params;
      if (!d.Param.empty()) {
        params = XCore::XTextToLines(d.Param);
        TXCustomHTTPParamsWriter::AddLanguage(params);
      }
      FEngine->Download(e->Caption()->Current(), d.Url, d.DialogFlags(), d.File.empty(), params, d.File, {});
    };
  }
  if (DlgWidth > 0 && DlgHeight > 0) FForm->resize(XScaled(DlgWidth), XScaled(DlgHeight));
  const QString caption = Caption.empty() ? XLumen::XText(kNewsCaption) : QString::fromStdString(Caption);
  FForm->setWindowTitle(caption.isEmpty() ? QStringLiteral("News and Updates") : caption);
  FEntries->LogActions = optSaveLog;
  FEntries->DefaultLog.clear();
  FEntries->OtherLog.clear();
  if (!optShowEmpty) {
    // Built before the window opens, so an empty list can be told in a box instead.
    FForm->LayoutControls();
    if (FForm->TocBox->Build(*FEntries, *FGroups, optShowGroups) == 0) {
      if (!EmptyMessage.empty())
        XLumen::ShowMessageBox(QString::fromStdString(EmptyMessage), caption, XLumen::TXIcon{XLumen::xiInformation});
      return false;
    }
  }
  FForm->exec();
  return true;
}

TXCheckForUpdates::TXCheckForUpdates(TXNetTocDialog* dialog, TXTocRequest request)
    : FDialog(dialog), FRequest(std::move(request)) {
  if (XCore::IXEngine* engine = XCore::XAppEngine())
    engine->AddObserver(XCore::TXActionAspect::StaticClass(), XCore::TXNotificationMethod(this, &TXCheckForUpdates::OnAction));
}

TXCheckForUpdates::~TXCheckForUpdates() {
  if (XCore::IXEngine* engine = XCore::XAppEngine()) engine->RemoveObserverObject(this);
}

void TXCheckForUpdates::OnAction(XCore::IXNotification* n) {
  auto* a = n->AspectAs<XCore::TXActionAspect>();
  if (a && a->Action == XLumen::xaCheckForUpdates && FDialog) FDialog->Open(FRequest);
}

}  // namespace XNet
