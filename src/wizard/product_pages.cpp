#include "wizard/product_pages.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/publishing.h"
#include "recovery/recovery_engine.h"
#include "ui/message_box.h"
#include "wizard/view_commands.h"
#include "wizard/wizard_texts.h"
#include "wizard/wizard_window.h"

namespace XDR {

using namespace XCore;
using XLumen::ShowMessageBox;
using XLumen::XFrameClass;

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

void TXDPRScanningWizardPageState::DoEnter(TXDPRPageID) {
  SetHeader(XText(0x8100503A) + "...", true);
  HideBack();
  HideNext();
  SetCancel(XText(0x81002A49));
  // Every scan starts with an empty list.
  Notify(CreateDialogInitDataNotification(this));
}

void TXDPRScanningWizardPageState::InitPageData(IXNotification* n) {
  TXDRWizardPageState::InitPageData(n);
  Notify(XCreateNotification<TXDRDialogInitPageDataPreviewAspect>(this, false));
}

void TXDPRScanningWizardPageState::DoEntered() {
  if (Window) Window->ShowMaximizedForPage();
  Notify(XCreateNotification<TXDRActionDeepScan>(this));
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

void TXDPRImagesWizardPageState::DoEnter(TXDPRPageID) {
  const bool failed = Engine && Engine->DataGear->ScanResult.Code != 0;
  SetHeader(XText(failed ? 0x8100C3DA : 0x810067CC), false);
  HideBack();
  SetNext(XText(0x8100BF5C), true);
  SetCancel(XText(0x81008C1F));
}

void TXDPRImagesWizardPageState::InitPageData(IXNotification* n) {
  TXDRWizardPageState::InitPageData(n);
  Notify(XCreateNotification<TXDRDialogInitPageDataPreviewAspect>(this, false));
}

void TXDPRImagesWizardPageState::DoEntered() {
  if (!Engine || Engine->DataGear->Files->Count() > 0) return;
  if (Engine->NothingFoundMessage) Engine->NothingFoundMessage();
  Notify(CreateActionPreviousNotification(this));
}

TXDPRPageID TXDPRImagesWizardPageState::NextPage() {
  TXDRFileCollection* files = Engine->DataGear->Files;
  if (!files->AnyChecked()) {
    ShowMessageBox(XQText(0x8600C238), {}, XLumen::xiWarning);
    return wpNone;
  }
  TXDRSelectRestoreFolderCommand* select = XCreate<TXDRSelectRestoreFolderCommand>();
  select->Execute();
  const std::string folder = select->Folder;
  XFree(select);
  if (folder.empty()) return wpNone;
  TXDRCheckDiskAndRestoreFolderCommand* check = XCreate<TXDRCheckDiskAndRestoreFolderCommand>();
  check->DiskPath = Engine->DataGear->GetDiskPath();
  check->RequiredSize = files->CheckedSize();
  check->Folder = folder;
  check->Execute();
  const bool passed = check->Passed;
  XFree(check);
  if (!passed) return wpNone;
  Engine->DataGear->RestoreFolder = folder;
  return wpRestoring;
}

bool TXDPRImagesWizardPageState::CanCancel(TXDPRPageID&) {
  // Exit is enabled only while the box is ticked; Back is the default.
  bool ticked = false;
  const int answer = XLumen::ShowCheckMessageBox(XQText(0x8600E1DA), {}, XQText(0x82004822), ticked,
                                                 XFrameClass<XLumen::TXCmdBackExit>, 2, 1, XLumen::xiWarning);
  if (answer != 2 || !ticked) return false;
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
  const bool failed = Engine && Engine->DataGear->RestoreResult.Code != 0;
  SetHeader(XText(failed ? 0x810094F2 : 0x81006FF9) + "!", false);
  HideBack();
  HideNext();
  SetCancel(XText(0x810048F4));
  if (Engine) Notify(CreateDialogInitFolderNotification(this, Engine->DataGear->RestoreFolder));
}

bool TXDPRFinishWizardPageState::CanCancel(TXDPRPageID& page) {
  page = wpDisk;
  return true;
}

}  // namespace XDR
