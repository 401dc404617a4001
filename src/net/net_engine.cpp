/*
 * Runs network jobs, each one a TXNetWrapper that holds its data filer, a thread chosen by the job
 * flags, an optional dialog and a shared progress channel. Start builds the wrapper, routes
 * channel updates to the dialog and the thread's end to JobEnded, counts the job as running and
 * starts its thread. JobEnded collects the result and runs the dialog's finish, the hooks and the
 * job's callback. It then posts WM_NET_FREE_JOBS to the engine's window, so FreeFinishedJobs
 * deletes the wrapper later, outside those callbacks. The running count fires OnActivate when the
 * first job starts and OnDeactivate when the last one ends.
 */
#include "net/net_engine.h"

#include "core/publishing.h"
#include "lang/registry_settings.h"
#include "net/net_texts.h"
#include "net/proxy_settings.h"
#include "lang/text_macros.h"

namespace XNet {

using namespace XCore;

X_REGISTER_CLASS(TXNetWrapper)

TXNetWrapper::TXNetWrapper() : FChannel(std::make_shared<TXNetJobChannel>()) {}

TXNetWrapper::~TXNetWrapper() {
  FChannel->Close();
  FThread.reset();  // stops and joins a thread that still runs
}

void TXNetWrapper::Cancel() {
  if (FThread) FThread->Terminate();
}

X_REGISTER_CLASS(TXNetEngine)

TXNetEngine::~TXNetEngine() {
  // Ask every thread first so that they wind down together, then wait for each.
  for (auto& job : FJobs)
    if (job->FThread) job->FThread->Terminate();
  for (auto& job : FJobs) job->FChannel->Close();
  FJobs.clear();
}

std::unique_ptr<TXInternetDataFiler> TXNetEngine::NewFiler() const {
  auto filer = std::make_unique<TXInternetDataFiler>();
  filer->HttpOptions = HttpOptions;
  filer->Proxy = XProxySettings().ForJob();
  return filer;
}

TXNetWrapper* TXNetEngine::Download(const std::string& caption, const std::string& address, uint32_t dialogFlags,
                                    bool inMemory, const std::vector<std::string>& postParams,
                                    const std::string& targetFileName, std::function<void(TXNetWrapper*)> onComplete) {
  std::string target = targetFileName.empty() ? std::string() : ExpandMacros(targetFileName);
  // The target is asked for only when a ChooseTarget hook exists; without one the suggestion is
  // used unchanged. A false return drops the job before anything is created.
  if ((dialogFlags & ndAskTarget) && ChooseTarget) {
    if (!ChooseTarget(target)) return nullptr;
  }
  auto filer = NewFiler();
  // A job left without a target goes into memory, e.g. an empty targetFileName with no
  // ndAskTarget.
  if (inMemory || target.empty()) filer->JobFlags |= njInMemory;
  TXNetFileItem* file = filer->Files()->AddAs<TXNetFileItem>();
  file->Address = address;
  file->FileName = (filer->JobFlags & njInMemory) ? std::string() : target;
  file->Params = postParams;
  file->HasParams = !postParams.empty();
  file->Offer = (dialogFlags & ndOfferOpen) != 0;
  return Start(std::move(filer), caption, dialogFlags, std::move(onComplete));
}

TXNetWrapper* TXNetEngine::Start(std::unique_ptr<TXInternetDataFiler> filer, const std::string& caption,
                                 uint32_t dialogFlags, std::function<void(TXNetWrapper*)> onComplete) {
  auto job = std::make_unique<TXNetWrapper>();
  TXNetWrapper* w = job.get();
  w->Caption = caption;
  w->DialogFlags = dialogFlags;
  w->OnComplete = std::move(onComplete);
  w->FFiler = std::move(filer);
  if ((dialogFlags & ndShow) && DialogFactory) w->FDialog = DialogFactory(*w);
  // njScript selects the script thread, which asks the servers before any file transfer; every
  // other job gets the plain download thread.
  if (w->FFiler->JobFlags & njScript)
    w->FThread = std::make_unique<TXSimpleTagCgiNetFilerThread>(*w->FFiler, w->FChannel);
  else
    w->FThread = std::make_unique<TXSimpleNetFilerThread>(*w->FFiler, w->FChannel);
  // Runs on the main thread through the channel's Post and reads the latest target and progress.
  // Several thread updates may therefore collapse into one dialog refresh.
  w->FChannel->OnUpdate = [w] {
    if (!w->FDialog) return;
    const std::string target = w->FChannel->Target();
    if (!target.empty()) w->FDialog->NetTarget(target);
    w->FDialog->NetProgress(w->FChannel->Progress());
  };
  // The raw wrapper pointer is captured. The wrapper stays in FJobs until FreeFinishedJobs removes
  // it, and that only happens after JobEnded has set FFinished.
  w->FThread->OnTerminate = [this, w](XPlatform::TThread*) { JobEnded(w); };
  FJobs.push_back(std::move(job));
  // Post-increment: OnActivate fires only when the count goes from 0 to 1.
  if (FRunning++ == 0 && OnActivate) OnActivate();
  if (w->FDialog) w->FDialog->NetStart(dialogFlags, caption);
  w->FThread->Start();
  return w;
}

void TXNetEngine::JobEnded(TXNetWrapper* w) {
  w->FFinished = true;
  // FCompleting stops FreeFinishedJobs from deleting this wrapper while its dialog or callbacks
  // run, since those may run an event loop that handles WM_NET_FREE_JOBS.
  w->FCompleting = true;
  w->FResultCode = w->FThread->ResultCode();
  w->FResultDetail = w->FThread->ResultDetail();
  w->FResultText = NetResultText(w->FResultCode, w->FResultDetail);
  if (--FRunning == 0 && OnDeactivate) OnDeactivate();
  // Nothing new ends quietly: no error text in the dialog.
  if (w->FDialog) {
    // A cancel or errNetNothingNew is reported to the dialog as success, with no text.
    const bool quiet = w->FResultCode == errNetNothingNew || w->FResultCode == XCore::errCancelled;
    w->FDialog->NetFinish(w->FResultCode == errNone || quiet, quiet ? std::string() : w->FResultText,
                          w->FThread->Offered());
  }
  // The check request found something newer than the last update, and the job brought it.
  if (OnCheckFileUpdates && w->FResultCode == errNone && (w->FFiler->JobFlags & njCheckFirst)) OnCheckFileUpdates(w);
  if (w->OnComplete) w->OnComplete(w);
  if (OnDownloadComplete) OnDownloadComplete(w);
  w->FCompleting = false;
  // The wrapper is not erased here, inside its own thread's OnTerminate call; a posted message
  // frees it later from the window's message handling.
  XPlatform::PostMessage(GetHandle(), WM_NET_FREE_JOBS);
}

void TXNetEngine::FreeFinishedJobs() {
  for (size_t i = 0; i < FJobs.size();) {
    TXNetWrapper* w = FJobs[i].get();
    // A job whose dialog is still showing stays in the list. Erasing without advancing i keeps the
    // index on the element that slid into its place.
    if (w->FFinished && !w->FCompleting && !(w->FDialog && w->FDialog->NetShowing()))
      FJobs.erase(FJobs.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

void TXNetEngine::WindowProc(XPlatform::TMessage& msg) {
  if (msg.Msg == WM_NET_FREE_JOBS) {
    FreeFinishedJobs();
    msg.Result = 0;
    return;
  }
  TXEngine::WindowProc(msg);
}

}  // namespace XNet
