// The platform thread: Execute runs on a thread of its own; when it returns, the end event
// (OnTerminate) runs on the UI thread (the thread of the QCoreApplication), queued on its event
// loop. With FreeOnTerminate the object deletes itself after the end event.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace XPlatform {

// Queues fn to run on the UI thread's event loop; without an application it runs at once.
void RunOnMainThread(std::function<void()> fn);
bool IsMainThread();  // the thread of the QCoreApplication (or, without one, the first caller's)
// Runs fn on the UI thread and waits for it (at once when called there). While fn has not begun,
// cancelled is asked every 20 ms; once it answers true, fn never runs and false comes back, so a
// thread waiting here never holds up a UI thread that is waiting for that thread.
bool RunOnMainThreadAndWait(const std::function<void()>& fn, const std::function<bool()>& cancelled);

// Runs work on a thread of its own that nobody waits for (it may block as long as a dead network
// mount does) and hands its answer to answer on the UI thread; dropped when receiver has expired
// by then, or when work raised.
template <class T>
void RunDetached(std::function<T()> work, std::function<void(const T&)> answer, std::weak_ptr<void> receiver) {
  std::thread([work = std::move(work), answer = std::move(answer), receiver = std::move(receiver)] {
    try {
      T result = work();
      RunOnMainThread([answer, receiver, result = std::move(result)] {
        if (!receiver.expired()) answer(result);
      });
    } catch (...) {
    }
  }).detach();
}

// Create threads with XNewThread<T>(args...): a thread must not run before its object is
// complete, so a thread made with createSuspended = false starts in AfterConstruction. A class
// whose Execute uses its own members stops the thread in its own destructor (Terminate, WaitFor)
// unless it frees itself on termination; the base destructor's wait comes too late for them.
class TThread {
public:
  explicit TThread(bool createSuspended = true) : FStartOnCreate(!createSuspended) {}
  // Terminates and waits for a running thread (unless called from the thread itself).
  virtual ~TThread();
  // Runs once the object is complete (XNewThread): starts a thread made with createSuspended =
  // false. A class that extends it calls this one last.
  virtual void AfterConstruction() {
    if (FStartOnCreate) Start();
  }
  // Whether AfterConstruction starts the thread (for makers that decide after construction).
  void SetStartOnCreate(bool start) { FStartOnCreate = start; }
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Start();  // starts a suspended thread; does nothing when it already runs
  // Asks the thread to stop: sets Terminated and calls TerminatedSet.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  bool Started() const { return FStarted; }
  bool Finished() const { return FFinished.load(); }
  void WaitFor();  // joins; from the thread itself it does nothing
  std::thread::id ThreadID() const { return FThreadId; }
  // An exception that escaped Execute (caught; never rethrown across threads).
  std::exception_ptr FatalException() const { return FFatal; }

  bool FreeOnTerminate = false;
  std::function<void(TThread*)> OnTerminate;

protected:
  virtual void Execute() = 0;
  virtual void TerminatedSet() {}
  // Runs on the thread itself after Execute (also when it raised).
  virtual void AfterExecute() {}
  // The end event on the UI thread: calls OnTerminate.
  virtual void DoTerminate();

private:
  struct State {
    std::atomic<bool> Alive{true};
  };
  void Run();
  std::thread FThread;
  std::thread::id FThreadId;
  std::shared_ptr<State> FState = std::make_shared<State>();
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  bool FStarted = false;
  bool FStartOnCreate;
  std::exception_ptr FFatal;
};

template <class T, class... A>
T* XNewThread(A&&... args) {
  T* t = new T(std::forward<A>(args)...);
  t->AfterConstruction();
  return t;
}

}  // namespace XPlatform
