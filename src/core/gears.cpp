/*
 * Implements the engine-side message path. A gear's Post or Send hands a message to its engine,
 * which appends a (target, message) pair to a locked first-in, first-out queue. Send drains the
 * queue at once on the calling thread. Post instead wakes the engine's hidden window, whose
 * WindowProc drains the queue later on that window's thread. XDeliverMessage routes each popped
 * message by interface, and a gear without an engine gets its messages delivered directly;
 * TXEngine only gets a window handle in Initialize, so earlier posts queue without a wake-up.
 */
#include "core/gears.h"
#include "core/publishing.h"

#include <algorithm>
#include <atomic>

namespace XCore {

// --- commands --------------------------------------------------------------------------------

X_REGISTER_CLASS(TXCommandNotification)
X_REGISTER_CLASS(TXCommand)

// --- message queue ---------------------------------------------------------------------------

TXMessageQueue::~TXMessageQueue() { Clear(); }

void TXMessageQueue::Push(TXObject* target, const XRef<IXMessage>& message) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FPairs.push_back({target, message});
}

bool TXMessageQueue::Pop(TPair& pair) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (FPairs.empty()) return false;
  pair = std::move(FPairs.front());
  FPairs.pop_front();
  return true;
}

void TXMessageQueue::Purge(const TXObject* target) {
  std::deque<TPair> dropped;  // released outside the lock
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // stable_partition keeps surviving pairs in their order: queue (A,m1),(B,m2),(A,m3) purged for
    // A leaves (B,m2), and m1 and m3 move to dropped.
    auto keep = std::stable_partition(FPairs.begin(), FPairs.end(), [target](const TPair& p) { return p.Target != target; });
    std::move(keep, FPairs.end(), std::back_inserter(dropped));
    FPairs.erase(keep, FPairs.end());
  }
}

void TXMessageQueue::Clear() {
  std::deque<TPair> dropped;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    // The swap empties the queue under the lock, and the messages are released only when dropped
    // goes out of scope, after the lock is gone.
    dropped.swap(FPairs);
  }
}

int TXMessageQueue::Count() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return static_cast<int>(FPairs.size());
}

void XDeliverMessage(TXObject* target, IXMessage* message) {
  if (!target || !message) return;
  // The notification test comes first, so a message that is both a notification and a command is
  // delivered only as a notification; a target lacking the matching interface silently drops it.
  if (auto* n = dynamic_cast<IXNotification*>(message)) {
    if (auto* o = dynamic_cast<IXObservable*>(target)) o->Notify(XRef<IXNotification>(n));
  } else if (auto* c = dynamic_cast<IXCommand*>(message)) {
    if (auto* g = dynamic_cast<IXGearable*>(target)) g->ExecuteCommand(c);
  }
}

// --- gears -----------------------------------------------------------------------------------

X_REGISTER_CLASS(TXCustomGear)
X_REGISTER_CLASS(TXGear)

void TXCustomGear::HandleCommand(IXCommand* command) {
  if (command && command->CanExecute()) command->Execute();
}

void TXCustomGear::Post(const XRef<IXMessage>& message) {
  // Without an engine, delivery is synchronous, so Post and Send act the same.
  if (IXEngine* e = GetEngine())
    e->Post(this, message);
  else
    XDeliverMessage(this, message.get());
}

void TXCustomGear::Send(const XRef<IXMessage>& message) {
  if (IXEngine* e = GetEngine())
    e->Send(this, message);
  else
    XDeliverMessage(this, message.get());
}

// --- engines ---------------------------------------------------------------------------------

X_REGISTER_CLASS(TXCustomEngine)

TXCustomEngine::TXCustomEngine() { SetEngine(this); }  // its own notifications go through its own queue

TXCustomEngine::~TXCustomEngine() {
  SetEngine(nullptr);  // drop the self-reference while this object is still whole
  FHandleOwner = nullptr;
  // Gears are freed by their engine; each purges its messages as it detaches.
  while (!FGears.empty()) {
    XRef<IXGear> g = std::move(FGears.back());
    FGears.pop_back();
    TXObject* o = XObjectOf(g.get());
    g.detach();
    // Skips the engine itself so it is never freed from its own destructor; an exception from one
    // gear's Free is swallowed so the remaining gears are still freed.
    if (o && o != this) {
      try {
        o->Free();
      } catch (...) {
      }
    }
  }
  // Drops whatever is still queued, including pairs pushed while the gears were being freed.
  FQueue.Clear();
}

void TXCustomEngine::Send(TXObject* target, const XRef<IXMessage>& message) {
  // The new pair goes behind any pending posted pairs, and the drain delivers all of them first,
  // in order.
  FQueue.Push(target, message);
  ProcessMessages();
}

void TXCustomEngine::Post(TXObject* target, const XRef<IXMessage>& message) {
  FQueue.Push(target, message);
  // Without a window handle the pair waits until something calls ProcessMessages.
  if (XPlatform::THandle h = GetHandle()) XPlatform::PostMessage(h, WM_ENGINE_WAKE, 0, 0);
}

void TXCustomEngine::ProcessMessages() {
  TXMessageQueue::TPair p;
  // Pop holds the lock only while taking one pair, so a delivery may push new pairs; they are
  // picked up by this loop or by a nested drain from Send.
  while (FQueue.Pop(p)) {
    XDeliverMessage(p.Target, p.Message.get());  // an exception leaves the rest queued
    // Releases this message now rather than when the next Pop overwrites p.
    p.Message = nullptr;
  }
}

IXGear* TXCustomEngine::FindGear(const std::string& name) {
  // Linear search; with duplicate names the first registered gear wins, and null entries are
  // skipped.
  for (const XRef<IXGear>& g : FGears)
    if (g && g->GetName() == name) return g.get();
  return nullptr;
}

void TXCustomEngine::StartGears() {
  TXCustomGear::StartGears();
  for (size_t i = 0; i < FGears.size(); ++i) FGears[i]->StartGears();
}

void TXCustomEngine::StopGears() {
  TXCustomGear::StopGears();
  for (size_t i = 0; i < FGears.size(); ++i) FGears[i]->StopGears();
}

XPlatform::THandle TXCustomEngine::GetHandle() { return FHandleOwner ? FHandleOwner->GetHandle() : 0; }

void TXCustomEngine::WindowProc(XPlatform::TMessage& msg) {
  if (msg.Msg == WM_ENGINE_WAKE) {
    // Many posts, one drain. A quit request is no posted window message on this platform, so
    // dropping the waiting wake-ups cannot swallow it.
    XPlatform::RemovePendingMessages(GetHandle(), WM_ENGINE_WAKE);
    try {
      ProcessMessages();
    } catch (...) {
      // Keep what is still queued on its way, then let the loop's handler see the error.
      if (FQueue.Count() > 0) XPlatform::PostMessage(GetHandle(), WM_ENGINE_WAKE, 0, 0);
      throw;
    }
    msg.Result = 0;
    return;
  }
  XPlatform::DefWindowProc(msg);
}

X_REGISTER_CLASS(TXHandleManager)

TXHandleManager::TXHandleManager(XPlatform::TWndMethod proc, uint8_t countMode)
    : TXManagedObject(countMode), FWindow(std::make_unique<XPlatform::THiddenWindow>(std::move(proc))) {}

TXHandleManager::~TXHandleManager() = default;

XPlatform::THandle TXHandleManager::GetHandle() { return FWindow ? FWindow->Handle() : 0; }

X_REGISTER_CLASS(TXEngine)

void TXEngine::Initialize() {
  TXCustomEngine::Initialize();
  // The hidden window forwards to this engine's WindowProc, so wake-ups drain the queue on the
  // thread that ran Initialize.
  FHandleOwner = XCreate<TXHandleManager>([this](XPlatform::TMessage& m) { WindowProc(m); });
}

TXEngine::~TXEngine() { FHandleOwner = nullptr; }

}  // namespace XCore
