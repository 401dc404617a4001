/*
 * Implements the product's five pages on top of the wizard page state. Each page sets its header
 * and buttons in DoEnter and decides where the wizard goes in NextPage or in CanCancel. The pages
 * share the engine's data gear: the scanning page marks where a whole-card search starts in
 * CardSearchFrom, the found files page reads and resets that mark to report what the search added,
 * and the finish page checks the files that failed again for another restore run. Long operations
 * start in DoEntered, by notification, after the frame is shown. Exiting goes through
 * XTerminateWizard.
 */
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
#include "ui/texts.h"
#include "wizard/wizard_window.h"
#include "text_ids.h"

namespace XDR {

using namespace XCore;
using XLumen::ShowMessageBox;
using XLumen::XFrameClass;

namespace {
// Tags of the Back and Exit buttons in the found files page's exit box; the check box is tied to
// the Exit tag.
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

// The base receives the engine as a plain IXEngine; this class also keeps its typed pointer.
TXDRWizardPageState::TXDRWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame, TXDPRFrm* window)
    : TXWizardPageState(engine, frame), Engine(engine), Window(window) {}

// Tracks the frame's disk reports so that NextPage can refuse to scan: a non-zero Flag marks the
// disk unusable, and Problem carries the reason, which may be empty. The notification is still
// passed on to the state's observers afterwards.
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
  // PreviousPageID stays wpNone, so GoBack from this page does nothing.
  PageID = wpDisk;
  NextPageID = wpScanning;
}

// Any medium open in the worker gear is closed on every entry, including returns from later pages.
void TXDPRDiskWizardPageState::DoEnter(TXDPRPageID) {
  SetHeader(XLumen::XAppTitle().toStdString(), false);
  HideBack();
  SetNext(XLumen::XText(XLumen::txtStartScan).toStdString(), true);
  SetCancel(XLumen::XText(XLumen::txtExit).toStdString());
  if (Window) Window->ShowNormal640();
  if (TXDRWorkerGear* g = Engine ? Engine->DRWorkerGear() : nullptr) g->CloseMedium();
}

// Returning wpNone keeps the wizard on this page after the warning. An empty problem falls back to
// the generic not-opened text.
TXDPRPageID TXDPRDiskWizardPageState::NextPage() {
  if (DiskUnusable) {
    ShowMessageBox(DiskProblem.empty() ? XLumen::XText(XLumen::txtDeviceNotOpened) : QString::fromStdString(DiskProblem), {},
                   XLumen::xiWarning);
    return wpNone;
  }
  return wpScanning;
}

// Cancel on the disk page ends the application. The termination is deferred, so the cancel
// handling that follows this true return still completes first.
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

// Card search mode holds only when the page is reached from the found files page and an engine
// exists. In that mode CardSearchFrom records the current file count and the list is kept. A plain
// scan resets the mark to -1, clears CardSearched and empties the list through the init data
// notification.
void TXDPRScanningWizardPageState::DoEnter(TXDPRPageID previous) {
  FSearchingCard = previous == wpImages && Engine;
  SetHeader((FSearchingCard ? XLumen::XText(XLumen::txtSearchingWholeCard).toStdString() : XLumen::XText(XLumen::txtScanningCard).toStdString()) + "...", true);
  HideBack();
  HideNext();
  SetCancel(XLumen::XText(XLumen::txtStop).toStdString());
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

// After the base pass the frame hears that preview is off and whether this run is a card search;
// both follow every init pass, including the one Enter sends.
void TXDPRScanningWizardPageState::InitPageData(IXNotification* n) {
  TXDRWizardPageState::InitPageData(n);
  Notify(XCreateNotification<TXDRDialogInitPageDataPreviewAspect>(this, false));
  Notify(XCreateNotification<TXDRCardSearchAspect>(this, FSearchingCard));
}

// The window is maximized once the frame is visible, and then the scan starts. The deep scan
// action carries whether this run is a card search.
void TXDPRScanningWizardPageState::DoEntered() {
  if (Window) Window->ShowMaximizedForPage();
  Notify(XCreateNotification<TXDRActionDeepScan>(this, FSearchingCard));
}

// The cancel is accepted only when the box answers 6. The default answer is 7, which keeps the
// scan running.
bool TXDPRScanningWizardPageState::CanCancel(TXDPRPageID&) {
  return ShowMessageBox(XLumen::XText(XLumen::txtStopScanQuestion), {}, XLumen::xiQuestion, XFrameClass<XLumen::TXCmdStopContinue>, 7) == 6;
}

// --- found files ---------------------------------------------------------------------------------

TXDPRImagesWizardPageState::TXDPRImagesWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame, TXDPRFrm* window)
    : TXDRWizardPageState(engine, frame, window) {
  PageID = wpImages;
  PreviousPageID = wpDisk;
  NextPageID = wpRestoring;
}

// Acts only while a card search mark is set, and resets the mark to -1 so the result is reported
// once. The number of added files is the list size minus the mark, and CardSearched is set only
// when the worker was not cancelled. Example: with a mark of 12 and 15 files, more is 3 and the
// header uses the plural count text. A stopped search shows its count; otherwise 0 uses the
// no-more text and 1 uses the singular text.
bool TXDPRImagesWizardPageState::ShowCardSearchEnd() {
  TXDRDataGear* data = Engine ? Engine->DataGear : nullptr;
  if (!data || data->CardSearchFrom < 0) return false;
  const int more = data->Files->Count() - data->CardSearchFrom;
  data->CardSearchFrom = -1;
  const TXDRWorkerGear* worker = Engine->DRWorkerGear();
  const bool stopped = worker && worker->Worker && worker->Worker->IsCancelled();
  data->CardSearched = !stopped;
  QString header = XLumen::XText(XLumen::txtSearchFoundNoMore);
  if (stopped)
    header = XLumen::XTextFormat(XLumen::txtSearchStopped, QString::number(more));
  else if (more == 1)
    header = XLumen::XText(XLumen::txtSearchFoundOneMore);
  else if (more > 1)
    header = XLumen::XTextFormat(XLumen::txtSearchFoundMore, QString::number(more));
  SetHeader(header.toStdString(), false);
  return true;
}

void TXDPRImagesWizardPageState::FrameNotified(IXNotification* n) {
  if (!n->AspectAs<TXDRSearchCardActionAspect>()) return TXDRWizardPageState::FrameNotified(n);
  FSearchWanted = true;
  Notify(CreateActionNextNotification(this));
}

// When a card search has just ended, its header replaces the scan headers below; the buttons are
// set the same way in both branches.
void TXDPRImagesWizardPageState::DoEnter(TXDPRPageID) {
  if (ShowCardSearchEnd()) {
    HideBack();
    SetNext(XLumen::XText(XLumen::txtRecover).toStdString(), true);
    SetCancel(XLumen::XText(XLumen::txtExit).toStdString());
    return;
  }
  // A stopped scan keeps its partial list and says so. Its end may carry no error: the worker
  // remembers the stop until the next operation starts.
  const uint32_t code = Engine ? Engine->DataGear->ScanResult.Code : 0;
  const TXDRWorkerGear* worker = Engine ? Engine->DRWorkerGear() : nullptr;
  const bool stopped = code == errCancelled || (worker && worker->Worker && worker->Worker->IsCancelled());
  // Header priority: a stopped scan comes first, then an error-free empty scan for which a card
  // search is offered, then interrupted for any other non-zero code, and complete otherwise.
  if (stopped)
    SetHeader(XLumen::XTextFormat(XLumen::txtScanStoppedFoundSoFar, QString::number(Engine->DataGear->Files->Count())).toStdString(), false);
  else if (code == 0 && Engine->DataGear->Files->Count() == 0 && XCardSearchOffered(Engine))
    SetHeader(XLumen::XText(XLumen::txtNothingInFolders).toStdString(), false);
  else
    SetHeader(XLumen::XText(code != 0 ? XLumen::txtScanInterrupted : XLumen::txtScanComplete).toStdString(), false);
  HideBack();
  SetNext(XLumen::XText(XLumen::txtRecover).toStdString(), true);
  SetCancel(XLumen::XText(XLumen::txtExit).toStdString());
}

// On this page the card search flag sent to the frame is always false.
void TXDPRImagesWizardPageState::InitPageData(IXNotification* n) {
  TXDRWizardPageState::InitPageData(n);
  Notify(XCreateNotification<TXDRDialogInitPageDataPreviewAspect>(this, false));
  Notify(XCreateNotification<TXDRCardSearchAspect>(this, false));
}

// With an empty list and no card search offered, NothingFoundMessage runs and an action previous
// notification sends the gear through PreviousPageID back to the disk page.
void TXDPRImagesWizardPageState::DoEntered() {
  if (!Engine || Engine->DataGear->Files->Count() > 0) return;
  // A card formatted by mistake lists nothing, yet its files' bytes are often still there: the
  // page stays and offers the whole-card search before the card is given up.
  if (XCardSearchOffered(Engine)) return;
  if (Engine->NothingFoundMessage) Engine->NothingFoundMessage();
  Notify(CreateActionPreviousNotification(this));
}

// FSearchWanted is consumed once, so a later Next runs the restore checks again. A restore needs
// at least one checked file and a folder chosen through XChooseRestoreFolder; if either fails, the
// page stays.
TXDPRPageID TXDPRImagesWizardPageState::NextPage() {
  if (FSearchWanted) {
    FSearchWanted = false;
    return wpScanning;
  }
  TXDRFileCollection* files = Engine->DataGear->Files;
  if (!files->AnyChecked()) {
    ShowMessageBox(XLumen::XText(XLumen::txtNothingChecked), {}, XLumen::xiWarning);
    return wpNone;
  }
  return XChooseRestoreFolder(Engine) ? wpRestoring : wpNone;
}

bool TXDPRImagesWizardPageState::CanCancel(TXDPRPageID&) {
  // Exit is enabled only while the box, which says what it confirms, is ticked; Back is the
  // default and what Esc answers, so that no key loses the found files.
  XLumen::TXMessageBoxContent content;
  content.Text = XLumen::XText(XLumen::txtExitQuestion);
  content.Icon = XLumen::xiWarning;
  content.Frame = XFrameClass<XLumen::TXCmdBackExit>;
  content.HasCheckBox = true;
  content.CheckCaption = XLumen::XText(XLumen::txtExitWithoutRecovering);
  content.CheckTag = kExitAnswer;
  content.DefaultTag = kBackAnswer;
  XLumen::TXMessageBoxForm* box = XLumen::XBuildMessageBox(content);
  box->SetCancelButton(box->Frame->ButtonByTag(kBackAnswer));
  bool ticked = false;
  const int answer = XLumen::XRunMessageBox(box, &ticked);
  // Returning false makes the gear set Refused, so the window stays on this page. On exit, the
  // ExitMessage callback runs before the deferred termination.
  if (answer != kExitAnswer || !ticked) return false;
  if (Engine->ExitMessage) Engine->ExitMessage();
  XTerminateWizard(Window);
  return true;
}

// --- restoring -----------------------------------------------------------------------------------

TXDPRRestoringWizardPageState::TXDPRRestoringWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame,
                                                             TXDPRFrm* window)
    : TXDRWizardPageState(engine, frame, window) {
  // PreviousPageID stays wpNone, and Back is hidden while the restore runs.
  PageID = wpRestoring;
  NextPageID = wpFinish;
}

// Only Cancel, with its standard caption, is offered while the restore runs; there is no Back or
// Next.
void TXDPRRestoringWizardPageState::DoEnter(TXDPRPageID) {
  SetHeader(XLumen::XText(XLumen::txtRecoveringFiles).toStdString() + "...", true);
  HideBack();
  HideNext();
  ShowCancel();
  if (Window) Window->ShowNormal640();
}

// The restore starts once the frame is shown. A successful end that reaches OnOperationEnded
// advances to wpFinish through NextPageID.
void TXDPRRestoringWizardPageState::DoEntered() { Notify(XCreateNotification<TXDRActionRestoreFiles>(this)); }

// As on the scanning page: only the answer 6 stops the restore, and the default 7 lets it
// continue.
bool TXDPRRestoringWizardPageState::CanCancel(TXDPRPageID&) {
  return ShowMessageBox(XLumen::XText(XLumen::txtStopRecoveryQuestion), {}, XLumen::xiQuestion, XFrameClass<XLumen::TXCmdStopContinue>, 7) == 6;
}

// --- finish --------------------------------------------------------------------------------------

TXDPRFinishWizardPageState::TXDPRFinishWizardPageState(TXDREngineBase* engine, TXCustomFrame* frame, TXDPRFrm* window)
    : TXDRWizardPageState(engine, frame, window) {
  // No NextPageID is set; NextPage works out the target itself.
  PageID = wpFinish;
}

// The run fails when the restore result has any error code, or when the summary of the worker's
// restore records shows a checked file that was not written. Without an engine the page reports
// success. The init folder notification hands the restore folder to the frame.
void TXDPRFinishWizardPageState::DoEnter(TXDPRPageID) {
  // Done only when every checked file was written.
  const bool failed = Engine && (Engine->DataGear->RestoreResult.Code != 0 ||
                                 !XSummarizeRestore(*Engine->DataGear->Files, Engine->DRWorkerGear()->RestoreRecords)
                                      .AllRestored());
  SetHeader(XLumen::XText(failed ? XLumen::txtRecoveryNotFinished : XLumen::txtFilesRecovered).toStdString() + "!", false);
  HideBack();
  HideNext();
  SetCancel(XLumen::XText(XLumen::txtDone).toStdString());
  if (Engine) Notify(CreateDialogInitFolderNotification(this, Engine->DataGear->RestoreFolder));
}

// The previous selection is replaced: every file is unchecked, and then each failed file is
// checked by its index. Example: if 10 files were checked and the ones at indexes 3 and 7 failed,
// only items 3 and 7 stay checked before the folder is asked for. If the folder choice fails, the
// changed checks remain and the page stays.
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

// Cancel is always accepted here. The out parameter sends the wizard back to the disk page,
// because OnRequestAction calls GoToPage with any page other than wpNone.
bool TXDPRFinishWizardPageState::CanCancel(TXDPRPageID& page) {
  page = wpDisk;
  return true;
}

}  // namespace XDR
