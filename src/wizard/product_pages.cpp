#include "wizard/product_pages.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/publishing.h"
#include "recovery/recovery_engine.h"
#include "recovery/restore_summary.h"
#include "ui/message_box.h"
#include "recovery/worker_gear.h"
#include "wizard/images_frame.h"
#include "wizard/view_commands.h"
#include "wizard/wizard_texts.h"
#include "wizard/wizard_window.h"

namespace XDR {

using namespace XCore;
using XLumen::ShowMessageBox;
using XLumen::XFrameClass;

namespace {
constexpr uint32_t kScanStoppedFoundSoFar = 0x8100E21C, kExitWithoutRecovering = 0x8200E21E;
constexpr uint32_t kSearchingCard = 0x8200E22C, kSearchFoundMore = 0x8200E22E, kSearchFoundOneMore = 0x8200E22F,
                   kSearchFoundNoMore = 0x8200E230, kSearchStoppedFoundSoFar = 0x8200E231;
constexpr int kBackAnswer = 1, kExitAnswer = 2;
}  // namespace

X_REGISTER_CLASS(TXDRWizardPageState)
X_REGISTER_CLASS(TXDRDiskWizardPageState)
X_REGISTER_CLASS(TXDPRDiskWizardPageState)
X_REGISTER_CLASS(TXDPRScanningWizardPageState)
X_REGISTER_CLASS(TXDPRImagesWizardPageState)
X_REGISTER_CLASS(TXDPRRestoringWizardPageState)
X_REGISTER_CLASS(TXDPRFinishWizardPageState)

void XTerminateWizard(TXDPRFrm* window) {
  // After the current event: the page change or message that asked for it finishes first.
  if (window) QTimer::singleShot(0, window, [window] { window->Terminate(); });
}

TXDRWizardPageState::TXDRWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame, TXDPRFrm* window)
    : TXWizardPageState(engine, frame), Engine(engine), Window(window) {}

void TXDRDiskWizardPageState::FrameNotified(IXNotification* n) {
  if (auto* a = n->AspectAs<TXDiskAspect>()) {
    DiskUnusable = a->Flag != 0;
    DiskProblem = a->Problem;
  }
  TXDRWizardPageState::FrameNotified(n);
}

// --- disk ----------------------------------------------------------------------------------------

TXDPRDiskWizardPageState::TXDPRDiskWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame, TXDPRFrm* window)
    : TXDRDiskWizardPageState(engine, frame, window) {
  PageID = wpDisk;
  NextPageID = wpScanning;
}

void TXDPRDiskWizardPageState::DoEnter(TXDPRPageID) {
  SetHeader(XQTitle().toStdString(), false);
  HideBack();
  SetNext(XText(0x81005E3F), true);
  SetCancel(XText(0x81008C1F));
  if (Window) Window->ShowNormal640();
  if (TXDRWorkerGear* g = Engine ? Engine->DRWorkerGear() : nullptr) g->CloseMedium();
}

TXDPRPageID TXDPRDiskWizardPageState::NextPage() {
  if (DiskUnusable) {
    ShowMessageBox(DiskProblem.empty() ? XQText(0x8600EA2F) : QString::fromStdString(DiskProblem), {},
                   XLumen::xiWarning);
    return wpNone;
  }
  return wpScanning;
}

bool TXDPRDiskWizardPageState::CanCancel(TXDPRPageID&) {
  XTerminateWizard(Window);
  return true;
}

// --- scanning ------------------------------------------------------------------------------------

TXDPRScanningWizardPageState::TXDPRScanningWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame, TXDPRFrm* window)
    : TXDRWizardPageState(engine, frame, window) {
  PageID = wpScanning;
  NextPageID = wpImages;
}

void TXDPRScanningWizardPageState::DoEnter(TXDPRPageID previous) {
  FSearchingCard = previous == wpImages && Engine;
  SetHeader((FSearchingCard ? XText(kSearchingCard) : XText(0x8100503A)) + "...", true);
  HideBack();
  HideNext();
  SetCancel(XText(0x81002A49));
  if (FSearchingCard) {
    Engine->DataGear->CardSearchFrom = Engine->DataGear->Files->Count();
    return;
  }
  if (Engine) {
    Engine->DataGear->CardSearchFrom = -1;
    Engine->DataGear->CardSearched = false;
  }
  // Every scan starts with an empty list.
  Notify(CreateDialogInitDataNotification(this));
}

void TXDPRScanningWizardPageState::InitPageData(IXNotification* n) {
  TXDRWizardPageState::InitPageData(n);
  Notify(XCreateNotification<TXDRDialogInitPageDataPreviewAspect>(this, false));
  Notify(XCreateNotification<TXDRCardSearchAspect>(this, FSearchingCard));
}

void TXDPRScanningWizardPageState::DoEntered() {
  if (Window) Window->ShowMaximizedForPage();
  Notify(XCreateNotification<TXDRActionDeepScan>(this, FSearchingCard));
}

bool TXDPRScanningWizardPageState::CanCancel(TXDPRPageID&) {
  return ShowMessageBox(XQText(0x860069E4), {}, XLumen::xiQuestion, XFrameClass<XLumen::TXCmdStopContinue>, 7) == 6;
}

// --- found files ---------------------------------------------------------------------------------

TXDPRImagesWizardPageState::TXDPRImagesWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame, TXDPRFrm* window)
    : TXDRWizardPageState(engine, frame, window) {
  PageID = wpImages;
  PreviousPageID = wpDisk;
  NextPageID = wpRestoring;
}

bool TXDPRImagesWizardPageState::ShowCardSearchEnd() {
  TXDRDataGear* data = Engine ? Engine->DataGear : nullptr;
  if (!data || data->CardSearchFrom < 0) return false;
  const int more = data->Files->Count() - data->CardSearchFrom;
  data->CardSearchFrom = -1;
  const TXDRWorkerGear* worker = Engine->DRWorkerGear();
  const bool stopped = worker && worker->Worker && worker->Worker->IsCancelled();
  data->CardSearched = !stopped;
  QString header = XQText(kSearchFoundNoMore);
  if (stopped)
    header = XQTextFormat(kSearchStoppedFoundSoFar, QString::number(more));
  else if (more == 1)
    header = XQText(kSearchFoundOneMore);
  else if (more > 1)
    header = XQTextFormat(kSearchFoundMore, QString::number(more));
  SetHeader(header.toStdString(), false);
  return true;
}

void TXDPRImagesWizardPageState::FrameNotified(IXNotification* n) {
  if (!n->AspectAs<TXDRSearchCardActionAspect>()) return TXDRWizardPageState::FrameNotified(n);
  FSearchWanted = true;
  Notify(CreateActionNextNotification(this));
}

void TXDPRImagesWizardPageState::DoEnter(TXDPRPageID) {
  if (ShowCardSearchEnd()) {
    HideBack();
    SetNext(XText(0x8100BF5C), true);
    SetCancel(XText(0x81008C1F));
    return;
  }
  // A stopped scan keeps its partial list and says so. Its end may carry no error: the worker
  // remembers the stop until the next operation starts.
  const uint32_t code = Engine ? Engine->DataGear->ScanResult.Code : 0;
  const TXDRWorkerGear* worker = Engine ? Engine->DRWorkerGear() : nullptr;
  const bool stopped = code == errCancelled || (worker && worker->Worker && worker->Worker->IsCancelled());
  if (stopped)
    SetHeader(XQTextFormat(kScanStoppedFoundSoFar, QString::number(Engine->DataGear->Files->Count())).toStdString(), false);
  else
    SetHeader(XText(code != 0 ? 0x8100C3DA : 0x810067CC), false);
  HideBack();
  SetNext(XText(0x8100BF5C), true);
  SetCancel(XText(0x81008C1F));
}

void TXDPRImagesWizardPageState::InitPageData(IXNotification* n) {
  TXDRWizardPageState::InitPageData(n);
  Notify(XCreateNotification<TXDRDialogInitPageDataPreviewAspect>(this, false));
  Notify(XCreateNotification<TXDRCardSearchAspect>(this, false));
}

void TXDPRImagesWizardPageState::DoEntered() {
  if (!Engine || Engine->DataGear->Files->Count() > 0) return;
  if (Engine->NothingFoundMessage) Engine->NothingFoundMessage();
  Notify(CreateActionPreviousNotification(this));
}

TXDPRPageID TXDPRImagesWizardPageState::NextPage() {
  if (FSearchWanted) {
    FSearchWanted = false;
    return wpScanning;
  }
  TXDRFileCollection* files = Engine->DataGear->Files;
  if (!files->AnyChecked()) {
    ShowMessageBox(XQText(0x8600C238), {}, XLumen::xiWarning);
    return wpNone;
  }
  return XChooseRestoreFolder(Engine) ? wpRestoring : wpNone;
}

bool TXDPRImagesWizardPageState::CanCancel(TXDPRPageID&) {
  // Exit is enabled only while the box, which says what it confirms, is ticked; Back is the
  // default and what Esc answers, so that no key loses the found files.
  XLumen::TXMessageBoxContent content;
  content.Text = XQText(0x8600E1DA);
  content.Icon = XLumen::xiWarning;
  content.Frame = XFrameClass<XLumen::TXCmdBackExit>;
  content.HasCheckBox = true;
  content.CheckCaption = XQText(kExitWithoutRecovering);
  content.CheckTag = kExitAnswer;
  content.DefaultTag = kBackAnswer;
  XLumen::TXMessageBoxForm* box = XLumen::XBuildMessageBox(content);
  box->SetCancelButton(box->Frame->ButtonByTag(kBackAnswer));
  bool ticked = false;
  const int answer = XLumen::XRunMessageBox(box, &ticked);
  if (answer != kExitAnswer || !ticked) return false;
  if (Engine->ExitMessage) Engine->ExitMessage();
  XTerminateWizard(Window);
  return true;
}

// --- restoring -----------------------------------------------------------------------------------

TXDPRRestoringWizardPageState::TXDPRRestoringWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame,
                                                             TXDPRFrm* window)
    : TXDRWizardPageState(engine, frame, window) {
  PageID = wpRestoring;
  NextPageID = wpFinish;
}

void TXDPRRestoringWizardPageState::DoEnter(TXDPRPageID) {
  SetHeader(XText(0x8100D382) + "...", true);
  HideBack();
  HideNext();
  ShowCancel();
  if (Window) Window->ShowNormal640();
}

void TXDPRRestoringWizardPageState::DoEntered() { Notify(XCreateNotification<TXDRActionRestoreFiles>(this)); }

bool TXDPRRestoringWizardPageState::CanCancel(TXDPRPageID&) {
  return ShowMessageBox(XQText(0x86004670), {}, XLumen::xiQuestion, XFrameClass<XLumen::TXCmdStopContinue>, 7) == 6;
}

// --- finish --------------------------------------------------------------------------------------

TXDPRFinishWizardPageState::TXDPRFinishWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame, TXDPRFrm* window)
    : TXDRWizardPageState(engine, frame, window) {
  PageID = wpFinish;
}

void TXDPRFinishWizardPageState::DoEnter(TXDPRPageID) {
  // Done only when every checked file was written.
  const bool failed = Engine && (Engine->DataGear->RestoreResult.Code != 0 ||
                                 !XSummarizeRestore(*Engine->DataGear->Files, Engine->DRWorkerGear()->RestoreRecords)
                                      .AllRestored());
  SetHeader(XText(failed ? 0x810094F2 : 0x81006FF9) + "!", false);
  HideBack();
  HideNext();
  SetCancel(XText(0x810048F4));
  if (Engine) Notify(CreateDialogInitFolderNotification(this, Engine->DataGear->RestoreFolder));
}

TXDPRPageID TXDPRFinishWizardPageState::NextPage() {
  // "Recover the rest": only the files the last run did not write are checked, into another folder.
  if (!Engine) return wpNone;
  TXDRFileCollection* files = Engine->DataGear->Files;
  const TXDRRestoreSummary summary = XSummarizeRestore(*files, Engine->DRWorkerGear()->RestoreRecords);
  if (summary.AllRestored()) return wpNone;
  for (int i = 0; i < files->Count(); ++i) files->Item(i)->Checked = false;
  for (const auto& f : summary.Failed) files->Item(f.Index)->Checked = true;
  return XChooseRestoreFolder(Engine) ? wpRestoring : wpNone;
}

bool TXDPRFinishWizardPageState::CanCancel(TXDPRPageID& page) {
  page = wpDisk;
  return true;
}

}  // namespace XDR
