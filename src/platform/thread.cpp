#include "platform/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace XPlatform {

namespace {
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

TThread::~TThread() {
  FState->Alive = false;
  if (FThread.joinable()) {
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
    if (FreeOnTerminate && state->Alive) delete this;
  });
}

}  // namespace XPlatform
