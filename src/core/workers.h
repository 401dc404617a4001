// Workers, worker threads, worker gears and the progress manager.
//
// A worker is the observable face of a long operation (name, termination state with an error
// record, progress). A thread worker gear owns the worker and the work data and runs one worker
// thread at a time:
//
//   class TXScanThread : public TXWorkerThread<TXDRData> {
//     using TXWorkerThread::TXWorkerThread;
//     void Execute() override {
//       Worker->Restart(); Worker->GetProgress()->Reset(); Worker->SetName("Scan");
//       ... Worker->PostNotification(...);   // reaches the gear's observers on the UI thread
//       Worker->Terminate(XErrorData() ? *XErrorData() : TXErrorData{});
//     }
//   };
//   gear->StartThread<TXScanThread>();     // UI thread (threads are made by XCreateWorkerThread); the end arrives there as
//                                          // TXOperationThreadTerminatedAspect
#pragma once

#include <atomic>
#include <string>

#include "core/gears.h"
#include "core/error_records.h"
#include "core/nested_progress.h"
#include "platform/thread.h"

namespace XCore {

class IXWorker : public virtual IXObservable {
public:
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual bool IsTerminated() = 0;
  virtual bool IsCancelled() = 0;  // terminated with code 1
  virtual TXErrorData GetError() = 0;
  virtual IXProgress* GetProgress() = 0;
  virtual void Restart() = 0;
  // Only when not yet terminated: Terminated, Error := error, OnTerminated, then a
  // TXOperationTerminatedAspect (name, error) to the worker's observers at once.
  virtual void Terminate(const TXErrorData& error) = 0;
  // Terminated with code 1 (value 0, no text), OnTerminated; no notification.
  virtual void Cancel() = 0;
};

class TXCustomWorker : public TXObservable, public virtual IXWorker {
  X_CLASS(TXCustomWorker, TXObservable)
  explicit TXCustomWorker(uint8_t countMode = cmNotCounted) : TXObservable(countMode) {}
  ~TXCustomWorker() override;
  void Initialize() override;
  void AfterConstruction() override;   // starts forwarding the progress object's news
  void BeforeDestruction() override;   // stops it

  std::string GetName() override;
  void SetName(const std::string& name) override;
  bool IsTerminated() override { return FTerminated.load(); }
  bool IsCancelled() override;
  TXErrorData GetError() override;
  IXProgress* GetProgress() override { return FProgress.get(); }
  void Restart() override;
  void Terminate(const TXErrorData& error) override;
  void Cancel() override;

protected:
  virtual XRef<IXProgress> CreateProgress();
  virtual void OnTerminated() {}
  void SetError(const TXErrorData& error);

private:
  void ProgressNews(IXNotification* n);
  void StopForwarding();
  std::string FName;
  std::atomic<bool> FTerminated{false};
  TXErrorData FError;
  XRef<IXProgress> FProgress;
  bool FForwarding = false;
};

class TXWorker : public TXCustomWorker {
  X_CLASS(TXWorker, TXCustomWorker)
  using TXCustomWorker::TXCustomWorker;

protected:
  XRef<IXProgress> CreateProgress() override;
};

// The plain thread of the library: removes its error record (if it registered one) when done.
class TXThread : public XPlatform::TThread {
public:
  using XPlatform::TThread::TThread;

protected:
  void AfterExecute() override;
};

// The gear of a worker: OnAssemble is reached by its engine's assembly notification.
class TXWorkerGear : public TXGear {
  X_CLASS(TXWorkerGear, TXGear)
  virtual void OnAssemble(IXNotification* n) {}
};

template <class TData>
class TXThreadWorkerGear;

// A worker thread over work data TData (not owned). Terminating the thread terminates the
// worker with its current error; a worker terminated elsewhere terminates the thread.
template <class TData>
class TXWorkerThread : public TXThread {
public:
  using TEndHandler = std::function<void(XPlatform::TThread*)>;
  // Create threads with XCreateWorkerThread: the hooks run once the object is complete.
  TXWorkerThread(TEndHandler onEnd, TXWorkerGear* gear, TData* data, IXWorker* worker)
      : TXThread(true), Worker(worker), Data(data), Gear(gear) {
    OnTerminate = std::move(onEnd);
  }
  // InitThread, then the observer that lets a worker terminated elsewhere stop the thread.
  void AfterConstruction(bool createSuspended) {
    InitThread();
    if (Worker)
      Worker->AddObserver(TXOperationTerminatedAspect::StaticClass(),
                          TXNotificationMethod::Bind(this, [this](IXNotification*) { TXThread::Terminate(); }));
    if (!createSuspended) Start();
  }
  ~TXWorkerThread() override { Detach(); }

  XRef<IXWorker> Worker;
  TData* Data;
  TXWorkerGear* Gear;

protected:
  virtual void InitThread() {}
  void TerminatedSet() override {
    Detach();
    if (Worker && !Worker->IsTerminated()) Worker->Terminate(Worker->GetError());
  }

private:
  void Detach() {
    if (Worker && !FDetached.exchange(true)) Worker->RemoveObserverObject(this);
  }
  std::atomic<bool> FDetached{false};
};

// Constructs a worker thread of class T, then runs its construction hooks (and starts it unless
// createSuspended).
template <class T, class TData>
T* XCreateWorkerThread(bool createSuspended, typename T::TEndHandler onEnd, TXWorkerGear* gear, TData* data,
                       IXWorker* worker) {
  T* t = new T(std::move(onEnd), gear, data, worker);
  t->AfterConstruction(createSuspended);
  return t;
}

// Owns a worker (counted atomically, attached to the gear's engine) and the work data; runs at
// most one worker thread. The worker's notifications reach the gear's observers on the engine's
// thread; the thread's end arrives as TXOperationThreadTerminatedAspect.
template <class TData>
class TXThreadWorkerGear : public TXWorkerGear {
public:
  using TWorkerThread = TXWorkerThread<TData>;

  void Initialize() override {
    TXWorkerGear::Initialize();
    Data = new TData();
    auto* w = XCreate<TXWorker>(cmAtomic);
    Worker = w;
    w->SetEngine(GetEngine());
    Worker->AddObserver(TXNotificationMethod::Bind(this, [this](IXNotification* n) { Notify(n); }));
  }
  ~TXThreadWorkerGear() override {
    if (Worker) Worker->RemoveObserverObject(this);
    if (TWorkerThread* t = Thread) {
      Thread = nullptr;
      t->OnTerminate = nullptr;  // the end event must not reach a gear that is gone
      t->Terminate();
      t->WaitFor();  // the data goes with the gear; the thread must be done with it
      // Thread is cleared before a thread that frees itself is deleted (its end event comes
      // first), so t is alive here; deleting it now also cancels that pending end event.
      delete t;
    }
    if (auto* w = dynamic_cast<TXObservable*>(Worker.get())) w->SetEngine(nullptr);
    Worker = nullptr;
    delete Data;
  }
  void SetEngine(IXEngine* engine) override {
    TXWorkerGear::SetEngine(engine);
    if (auto* w = dynamic_cast<TXObservable*>(Worker.get())) w->SetEngine(engine);
  }

  // Creates and starts a thread of class T (constructed like TXWorkerThread) unless one runs.
  template <class T>
  T* StartThread() {
    if (Thread) return nullptr;
    T* t = XCreateWorkerThread<T>(true, [this](XPlatform::TThread* th) { ThreadEnded(th); }, this, Data, Worker.get());
    Thread = t;
    t->Start();
    return t;
  }
  // Asks a running thread to stop (the worker ends terminated as well).
  void CancelThread() {
    if (Thread) Thread->Terminate();
  }

  XRef<IXWorker> Worker;
  TWorkerThread* Thread = nullptr;
  TData* Data = nullptr;

protected:
  // UI thread, once the thread has finished; always before a thread that frees itself is deleted.
  virtual void ThreadEnded(XPlatform::TThread* thread) {
    if (Thread == thread) Thread = nullptr;
    if (!Worker) return;
    TXErrorData err = Worker->GetError();
    std::string name = Worker->GetName();
    Worker->Notify(CreateOperationThreadTerminatedNotification(XObjectOf(Worker.get()), name, err));
  }
};

// --- the progress manager --------------------------------------------------------------------

class TXProgressGear;

// A progress range: a section whose percent counts modulo 128.
class TXProgress : public TXProgressSection {
  X_CLASS(TXProgress, TXProgressSection)
  using TXProgressSection::TXProgressSection;

protected:
  TXProgressSection* NewChild(const std::string& name) override { return new TXProgress(Progress, this, name); }
};

class TXProgressManager : public TXCustomWorker, private IXProgressTarget {
  X_CLASS(TXProgressManager, TXCustomWorker)
  explicit TXProgressManager(TXProgressGear* gear = nullptr, uint8_t countMode = cmNotCounted);
  ~TXProgressManager() override;

  // Frees the old root, runs, clears the termination, makes a new root and announces section,
  // style and (when changed) position through the gear.
  TXProgress* Start(const std::string& section);
  TXProgress* BeginRange(uint32_t percent);  // percent modulo 128
  void EndRange();
  void Step() { if (FCurrent) FCurrent->SetPosition(uint64_t(FCurrent->Done) + 1); }
  void StepBy(uint32_t n) { if (FCurrent && n) FCurrent->SetPosition(uint64_t(FCurrent->Done) + n); }
  void SetSteps(uint32_t n) { if (FCurrent) FCurrent->SetSteps(n); }
  void AddSteps(uint32_t n) { if (FCurrent) FCurrent->AddSteps(n); }

  const std::string& Section() const { return FSection; }
  void SetSection(const std::string& s);
  uint8_t Style() const { return FStyle; }
  void SetStyle(uint8_t s);
  bool Running() const { return FRunning; }
  int32_t Position() const { return FPosition; }
  int32_t Reported() const { return FReported; }
  TXProgress* Root() const { return FRoot; }
  TXProgress* Current() const { return FCurrent; }
  TXProgressGear* Gear() const { return FGear; }
  void SetGear(TXProgressGear* g) { FGear = g; }

protected:
  void OnTerminated() override { FRunning = false; }

private:
  void SetOverallPosition(int32_t position) override;
  int32_t OverallPosition() const override { return FPosition; }
  void PostNews(const XRef<IXNotification>& n);
  std::string FSection;
  uint8_t FStyle = 0;
  bool FRunning = false;
  int32_t FPosition = 0;
  int32_t FReported = 0;
  TXProgress* FRoot = nullptr;
  TXProgress* FCurrent = nullptr;
  TXProgressGear* FGear;
};

// Owns one progress manager and posts its news.
class TXProgressGear : public TXGear {
  X_CLASS(TXProgressGear, TXGear)
  ~TXProgressGear() override;
  void Initialize() override;
  TXProgressManager* Manager() const { return FManager; }

private:
  TXProgressManager* FManager = nullptr;
};

}  // namespace XCore
