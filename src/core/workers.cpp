/*
 * Implements the worker's locked state and termination, forwards its progress object's
 * notifications to the worker's observers, and drives the progress manager's range tree and news.
 * A worker creates its progress object in Initialize through the virtual CreateProgress. It
 * subscribes to that object in AfterConstruction and unsubscribes in BeforeDestruction or the
 * destructor, whichever runs first. The progress manager restarts itself on Start, walks ranges
 * with BeginRange and EndRange, and sends section, style and position news through its gear when
 * it has one.
 */
#include "core/workers.h"
#include "core/publishing.h"

namespace XCore {

// --- workers ---------------------------------------------------------------------------------

X_REGISTER_CLASS(TXCustomWorker)
X_REGISTER_CLASS(TXWorker)

void TXCustomWorker::Initialize() {
  TXObservable::Initialize();
  // Called from Initialize so the derived class's override is used: TXCustomWorker gets an empty
  // progress, TXWorker a TXWorkerProgress.
  FProgress = CreateProgress();
}

XRef<IXProgress> TXCustomWorker::CreateProgress() { return XCreate<TXEmptyProgress>(cmAtomic); }
XRef<IXProgress> TXWorker::CreateProgress() { return XCreate<TXWorkerProgress>(cmAtomic); }

void TXCustomWorker::AfterConstruction() {
  TXObservable::AfterConstruction();
  if (FProgress) {
    FProgress->AddObserver(XMethod(this, &TXCustomWorker::ProgressNews));
    // Marks the subscription so StopForwarding removes it only once, whether BeforeDestruction or
    // the destructor comes first.
    FForwarding = true;
  }
}

void TXCustomWorker::StopForwarding() {
  if (FForwarding && FProgress) FProgress->RemoveObserverObject(this);
  FForwarding = false;
}

void TXCustomWorker::BeforeDestruction() {
  TXObservable::BeforeDestruction();
  StopForwarding();
}

TXCustomWorker::~TXCustomWorker() { StopForwarding(); }

// The progress object's news go on to the worker's observers, on the engine's thread.
void TXCustomWorker::ProgressNews(IXNotification* n) {
  // Holds a reference so the notification outlives this call while it waits in the engine's queue.
  XRef<IXNotification> keep(n);
  if (IXEngine* e = GetEngine())
    e->Post(this, keep);
  else
    Notify(keep);
}

std::string TXCustomWorker::GetName() {
  TXObjectLock g(this);
  return FName;
}

void TXCustomWorker::SetName(const std::string& name) {
  TXObjectLock g(this);
  FName = name;
}

bool TXCustomWorker::IsCancelled() {
  TXObjectLock g(this);
  return FTerminated && FError.Code == errCancelled;
}

TXErrorData TXCustomWorker::GetError() {
  TXObjectLock g(this);
  return FError;
}

void TXCustomWorker::SetError(const TXErrorData& error) {
  TXObjectLock g(this);
  FError = error;
}

void TXCustomWorker::Restart() {
  TXObjectLock g(this);
  FTerminated = false;
  FError.Clear();
}

void TXCustomWorker::Terminate(const TXErrorData& error) {
  std::string name;
  {
    TXObjectLock g(this);
    // Only the first termination records its error and notifies. The name is copied under the lock
    // so that OnTerminated and the notification run without holding it.
    if (FTerminated) return;
    FTerminated = true;
    FError = error;
    name = FName;
  }
  OnTerminated();
  Notify(CreateOperationTerminatedNotification(this, name, error));
}

void TXCustomWorker::Cancel() {
  {
    TXObjectLock g(this);
    // Unlike Terminate, this overwrites any earlier error, even on a worker already terminated,
    // and sends no notification.
    FTerminated = true;
    FError.Set(errCancelled, 0, std::string());
  }
  OnTerminated();
}

void TXThread::AfterExecute() { XUnregisterThreadError(); }

X_REGISTER_CLASS(TXWorkerGear)

// --- progress manager ------------------------------------------------------------------------

X_REGISTER_CLASS(TXProgress)
X_REGISTER_CLASS(TXProgressManager)

TXProgressManager::TXProgressManager(TXProgressGear* gear, uint8_t countMode) : TXCustomWorker(countMode), FGear(gear) {}

TXProgressManager::~TXProgressManager() { delete FRoot; }

void TXProgressManager::PostNews(const XRef<IXNotification>& n) {
  if (FGear)
    FGear->PostNotification(n);
  else
    PostNotification(n);
}

TXProgress* TXProgressManager::Start(const std::string& section) {
  delete FRoot;
  FRoot = nullptr;
  FRunning = true;
  Restart();
  FRoot = new TXProgress(this, nullptr);
  FCurrent = FRoot;
  FPosition = 0;
  FSection = section;
  PostNews(CreateProgressSectionChangedNotification(this, FSection));
  PostNews(CreateProgressStyleChangedNotification(this, FStyle));
  // FPosition was just set to 0, so a position notice goes out only when the previous run had
  // reported something other than 0.
  if (FPosition != FReported) {
    FReported = FPosition;
    PostNews(CreateProgressChangedNotification(this, FPosition));
  }
  return FRoot;
}

TXProgress* TXProgressManager::BeginRange(uint32_t percent) {
  if (!FCurrent) return nullptr;
  // Percent counts modulo 128, so 130 opens a child range weighted 2.
  FCurrent = static_cast<TXProgress*>(FCurrent->Begin(std::string(), percent % 128));
  return FCurrent;
}

void TXProgressManager::EndRange() {
  if (FCurrent) FCurrent = static_cast<TXProgress*>(XEndProgressSection(FCurrent, this));
}

void TXProgressManager::SetSection(const std::string& s) {
  if (s == FSection) return;
  FSection = s;
  PostNews(CreateProgressSectionChangedNotification(this, FSection));
}

void TXProgressManager::SetStyle(uint8_t s) {
  if (s == FStyle) return;
  FStyle = s;
  PostNews(CreateProgressStyleChangedNotification(this, FStyle));
}

void TXProgressManager::SetOverallPosition(int32_t position) {
  // A position notice is posted only when XAdvanceProgress, given both the current and the
  // reported position, returns true.
  if (XAdvanceProgress(FPosition, FReported, position)) PostNews(CreateProgressChangedNotification(this, FPosition));
}

X_REGISTER_CLASS(TXProgressGear)

void TXProgressGear::Initialize() {
  TXGear::Initialize();
  // The manager receives this gear, so its news go out through the gear's PostNotification.
  FManager = XCreate<TXProgressManager>(this);
}

TXProgressGear::~TXProgressGear() { XFreeAndNil(FManager); }

}  // namespace XCore
