/*
 * Hands work to the Qt application's thread and runs TThread objects on threads of their own. Run
 * calls Execute and AfterExecute on the worker, then queues the end event to the UI thread. There
 * a shared State tells the end event whether the object was already destroyed.
 */
#include "platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace XPlatform {

namespace {
// Set during static initialisation, so without an application the thread that ran it counts as the
// main one.
std::thread::id gFirstThread = std::this_thread::get_id();
}

bool IsMainThread() {
  if (QCoreApplication* app = QCoreApplication::instance()) return app->thread() == QThread::currentThread();
  return std::this_thread::get_id() == gFirstThread;
}

void RunOnMainThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool RunOnMainThreadAndWait(const std::function<void()>& fn, const std::function<bool()>& cancelled) {
  if (IsMainThread() || !QCoreApplication::instance()) {
    fn();
    return true;
  }
  // Waiting becomes Abandoned (on cancel) or Running (once the UI thread takes the call), always
  // under Lock. A cancel is honoured only while the call is still Waiting, so a running fn is
  // always waited for.
  enum class Step { Waiting, Running, Done, Abandoned };
  struct Call {
    std::mutex Lock;
    std::condition_variable Changed;
    Step At = Step::Waiting;
  };
  // Shared, so the queued call can still read At after an abandoned wait has returned.
  auto call = std::make_shared<Call>();
  // fn is used only while this function waits for it, so the reference stays valid.
  RunOnMainThread([call, &fn] {
    {
      std::lock_guard<std::mutex> g(call->Lock);
      if (call->At == Step::Abandoned) return;
      call->At = Step::Running;
    }
    fn();
    std::lock_guard<std::mutex> g(call->Lock);
    call->At = Step::Done;
    call->Changed.notify_all();
  });
  std::unique_lock<std::mutex> g(call->Lock);
  while (call->At != Step::Done) {
    if (call->At == Step::Waiting && cancelled && cancelled()) {
      call->At = Step::Abandoned;
      return false;
    }
    call->Changed.wait_for(g, std::chrono::milliseconds(20));
  }
  return true;
}

TThread::~TThread() {
  FState->Alive = false;
  if (FThread.joinable()) {
    // A thread cannot join itself, so when it destroys its own object it is detached instead.
    if (FThread.get_id() == std::this_thread::get_id()) {
      FThread.detach();
    } else {
      Terminate();
      FThread.join();
    }
  }
}

void TThread::Start() {
  if (FStarted) return;
  FStarted = true;
  FThread = std::thread([this] { Run(); });
  FThreadId = FThread.get_id();
}

void TThread::Terminate() {
  FTerminated = true;
  TerminatedSet();
}

void TThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TThread::DoTerminate() {
  if (OnTerminate) OnTerminate(this);
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    FFatal = std::current_exception();
  }
  try {
    AfterExecute();
  } catch (...) {
  }
  FFinished = true;
  std::shared_ptr<State> state = FState;
  RunOnMainThread([this, state] {
    if (!state->Alive) return;  // deleted before the end event came round
    DoTerminate();
    // Alive is checked again because OnTerminate may have deleted the object.
    if (FreeOnTerminate && state->Alive) delete this;
  });
}

}  // namespace XPlatform
