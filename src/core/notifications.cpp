/*
 * Builds notifications (a fresh aspect object wrapped with its sender) and delivers each one to
 * the observers whose registered aspect class the notification's aspect class inherits from.
 * TXObserverPairs keeps an ordered table of (aspect class, method) pairs under a re-entrant lock.
 * Dispatch counts its nesting depth, so removals made by observers during delivery only mark
 * pairs, and the outermost dispatch drops the marked pairs at its end. TXObservable sends or posts
 * through its engine when one is set, and otherwise calls Notify at once. TXObservableComponent
 * binds its contained observable to the owner's engine or the application engine, and delivers one
 * destroying notification before it goes.
 */
#include "core/notifications.h"
#include "core/gears.h"
#include "core/publishing.h"

#include <algorithm>
#include <atomic>

namespace XCore {

// --- notifications ---------------------------------------------------------------------------

X_REGISTER_CLASS(AXNotification)

AXNotification::~AXNotification() { XFree(FAspect); }

// Defines a creation function for each aspect class that is built without arguments.
#define X_SIMPLE_NOTIFICATION(Fn, Aspect) \
  XRef<IXNotification> Fn(TXObject* sender) { return XCreateNotification<Aspect>(sender); }
X_SIMPLE_NOTIFICATION(CreateDestroyingNotification, TXDestroyingAspect)
X_SIMPLE_NOTIFICATION(CreateAssembleNotification, TXAssembleAspect)
X_SIMPLE_NOTIFICATION(CreateSystemTimeChangedNotification, TXSystemTimeChangedAspect)
X_SIMPLE_NOTIFICATION(CreateDialogInitDataNotification, TXDialogInitDataAspect)
X_SIMPLE_NOTIFICATION(CreateDialogInitPageDataNotification, TXDialogInitPageDataAspect)
X_SIMPLE_NOTIFICATION(CreateDialogUpdateDataNotification, TXDialogUpdateDataAspect)
X_SIMPLE_NOTIFICATION(CreateDialogUpdatePageDataNotification, TXDialogUpdatePageDataAspect)
X_SIMPLE_NOTIFICATION(CreateSizeChangedNotification, TXSizeChangedAspect)
X_SIMPLE_NOTIFICATION(CreateMovedNotification, TXMovedAspect)
X_SIMPLE_NOTIFICATION(CreateShownNotification, TXShownAspect)
X_SIMPLE_NOTIFICATION(CreateHiddenNotification, TXHiddenAspect)
X_SIMPLE_NOTIFICATION(CreateLogClearNotification, TXLogClearAspect)
#undef X_SIMPLE_NOTIFICATION

XRef<IXNotification> CreateTimeElapsedTicksNotification(TXObject* sender, int32_t ticks) {
  return XCreateNotification<TXTimeElapsedTicks>(sender, ticks);
}
XRef<IXNotification> CreateRequestActionNotification(TXObject* sender, int32_t action, int32_t param) {
  return XCreateNotification<TXRequestActionAspect>(sender, action, param);
}
XRef<IXNotification> CreateRequestActionCancelNotification(TXObject* sender, int32_t param) {
  return XCreateNotification<TXRequestActionCancelAspect>(sender, param);
}
XRef<IXNotification> CreateActionNotification(TXObject* sender, int32_t action, int32_t param) {
  return XCreateNotification<TXActionAspect>(sender, action, param);
}
XRef<IXNotification> CreateActionCancelNotification(TXObject* sender, int32_t param) {
  return XCreateNotification<TXActionCancelAspect>(sender, param);
}
XRef<IXNotification> CreateActionPreviousNotification(TXObject* sender, int32_t param) {
  return XCreateNotification<TXActionPreviousAspect>(sender, param);
}
XRef<IXNotification> CreateActionNextNotification(TXObject* sender, int32_t param) {
  return XCreateNotification<TXActionNextAspect>(sender, param);
}
XRef<IXNotification> CreateActionHelpNotification(TXObject* sender, int32_t param) {
  return XCreateNotification<TXActionHelpAspect>(sender, param);
}
XRef<IXNotification> CreateActionAboutNotification(TXObject* sender, int32_t param) {
  return XCreateNotification<TXActionAboutAspect>(sender, param);
}
XRef<IXNotification> CreateDialogInitFolderNotification(TXObject* sender, const std::string& folder) {
  return XCreateNotification<TXDialogInitFolderAspect>(sender, folder);
}
XRef<IXNotification> CreateOperationTerminatedNotification(TXObject* sender, const std::string& operation,
                                                           const TXErrorData& error) {
  return XCreateNotification<TXOperationTerminatedAspect>(sender, operation, error);
}
XRef<IXNotification> CreateOperationThreadTerminatedNotification(TXObject* sender, const std::string& operation,
                                                                 const TXErrorData& error) {
  return XCreateNotification<TXOperationThreadTerminatedAspect>(sender, operation, error);
}
XRef<IXNotification> CreateProgressSectionChangedNotification(TXObject* sender, const std::string& section) {
  return XCreateNotification<TXProgressSectionChangedAspect>(sender, section);
}
XRef<IXNotification> CreateProgressStyleChangedNotification(TXObject* sender, uint8_t style) {
  return XCreateNotification<TXProgressStyleChangedAspect>(sender, style);
}
XRef<IXNotification> CreateProgressChangedNotification(TXObject* sender, int32_t position) {
  return XCreateNotification<TXProgressChangedAspect>(sender, position);
}
XRef<IXNotification> CreateLogStringNotification(TXObject* sender, const std::string& text) {
  return XCreateNotification<TXLogStringAspect>(sender, text);
}

// --- observer table --------------------------------------------------------------------------

void TXObserverPairs::Add(const TXClass* aspect, const TXNotificationMethod& method) {
  // A pair equal in both aspect and method to one already held is ignored, so adding it twice
  // needs only one removal. A marked pair carries the marker class, so it never blocks re-adding
  // the same method.
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (const TPair& p : FPairs)
    if (p.Aspect == aspect && p.Method == method) return;
  FPairs.push_back({aspect, method});
}

// Inside a dispatch the pair keeps its slot and gets the marker class, so the running loop's
// indices and its reference to the current pair stay valid. Outside a dispatch it is erased at
// once.
void TXObserverPairs::MarkOrErase(size_t i) {
  if (FDepth > 0) {
    FPairs[i].Aspect = TXDeletedObserverAspect::StaticClass();
    FHasDeleted = true;
  } else {
    FPairs.erase(FPairs.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Add keeps pairs unique, so at most one pair matches and stopping at the first is enough.
void TXObserverPairs::Remove(const TXClass* aspect, const TXNotificationMethod& method) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (size_t i = 0; i < FPairs.size(); ++i)
    if (FPairs[i].Aspect == aspect && FPairs[i].Method == method) {
      MarkOrErase(i);
      return;
    }
}

void TXObserverPairs::RemoveMethod(const TXNotificationMethod& method) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Walks backwards so that erasing index i leaves the indices not yet visited unchanged. Pairs
  // that are already marked are skipped.
  for (size_t i = FPairs.size(); i-- > 0;)
    if (FPairs[i].Method == method && FPairs[i].Aspect != TXDeletedObserverAspect::StaticClass()) MarkOrErase(i);
}

// Matches the address stored by TXNotificationMethod::Identity, so the caller must pass an address
// obtained the same way, as the IXObservable::RemoveObserverObject template does.
void TXObserverPairs::RemoveObject(const void* object) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (size_t i = FPairs.size(); i-- > 0;)
    if (FPairs[i].Method.Object() == object && FPairs[i].Aspect != TXDeletedObserverAspect::StaticClass())
      MarkOrErase(i);
}

void TXObserverPairs::Dispatch(IXNotification* n) {
  // The lock is re-entrant, so an observer on this thread may add, remove or dispatch again on the
  // same table.
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Declared after the lock, so it is destroyed first and compacts while the lock is still held.
  // It also runs when an observer throws. Only the outermost dispatch (depth 1) compacts, because
  // outer loops still index the table.
  struct DepthGuard {
    TXObserverPairs& t;
    DepthGuard(TXObserverPairs& tt) : t(tt) { ++t.FDepth; }
    ~DepthGuard() {
      if (t.FDepth == 1 && t.FHasDeleted) {
        const TXClass* del = TXDeletedObserverAspect::StaticClass();
        t.FPairs.erase(std::remove_if(t.FPairs.begin(), t.FPairs.end(), [del](const TPair& p) { return p.Aspect == del; }),
                       t.FPairs.end());
        t.FHasDeleted = false;
      }
      --t.FDepth;
    }
  } guard(*this);
  // With no notification, or no aspect, the class is TXObject, so only pairs registered for
  // TXObject itself are called.
  TXCustomAspect* aspect = n ? n->GetAspect() : nullptr;
  const TXClass* cls = aspect ? aspect->ClassType() : TXObject::StaticClass();
  const size_t count = FPairs.size();  // pairs added by observers wait for the next dispatch
  for (size_t i = 0; i < count; ++i) {
    // The reference stays valid across the call: deque appends never move elements, and erasure is
    // deferred while the depth is above 0.
    const TPair& p = FPairs[i];
    // A pair for class A receives every notification whose aspect class is A or derives from it. A
    // pair for TXObject::StaticClass() receives all of them.
    if (cls->InheritsFrom(p.Aspect)) p.Method(n);
  }
}

int TXObserverPairs::Count() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return static_cast<int>(FPairs.size());
}

std::vector<TXObserverPairs::TPair> TXObserverPairs::Pairs() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // Returns a copy taken under the lock, so callers can iterate it while observers change the
  // table.
  return {FPairs.begin(), FPairs.end()};
}

// --- observables -----------------------------------------------------------------------------

X_REGISTER_CLASS(TXObservable)

void TXObservable::Initialize() {
  TXManagedObject::Initialize();
  // Created here rather than in the constructor. Until Initialize runs, every observer method
  // below does nothing because FObservers is null.
  FObservers = std::make_unique<TXObserverPairs>();
}

// Clearing the engine purges the old engine's queue of this object's messages before the object
// goes.
TXObservable::~TXObservable() { SetEngine(nullptr); }

void TXObservable::AddObserver(const TXClass* aspect, const TXNotificationMethod& method) {
  // A null aspect means every notification. An empty method is ignored.
  if (FObservers && method) FObservers->Add(aspect ? aspect : TXObject::StaticClass(), method);
}
void TXObservable::AddObserver(const TXNotificationMethod& method) { AddObserver(TXObject::StaticClass(), method); }
void TXObservable::RemoveObserver(const TXClass* aspect, const TXNotificationMethod& method) {
  if (FObservers) FObservers->Remove(aspect ? aspect : TXObject::StaticClass(), method);
}
void TXObservable::RemoveObserverMethod(const TXNotificationMethod& method) {
  if (FObservers) FObservers->RemoveMethod(method);
}
void TXObservable::RemoveObserverObject(const void* object) {
  if (FObservers) FObservers->RemoveObject(object);
}

void TXObservable::Notify(const XRef<IXNotification>& n) {
  // The caller's XRef keeps the notification alive while the observers run.
  if (FObservers && n) FObservers->Dispatch(n.get());
}

void TXObservable::SendNotification(const XRef<IXNotification>& n) {
  // With no engine, Send and Post both deliver synchronously on the calling thread.
  if (IXEngine* e = FEngine.get())
    e->Send(this, n);
  else
    Notify(n);
}

void TXObservable::PostNotification(const XRef<IXNotification>& n) {
  if (IXEngine* e = FEngine.get())
    e->Post(this, n);
  else
    Notify(n);
}

void TXObservable::SetEngine(IXEngine* engine) {
  if (FEngine.get() == engine) return;
  // No purge is made when the old engine is this very object.
  if (IXEngine* old = FEngine.get())
    if (XObjectOf(old) != static_cast<TXObject*>(this)) old->PurgeMessages(this);
  // FEngine is an XRef, so it adds a reference to the new engine and releases the old one.
  FEngine = engine;
}

X_REGISTER_CLASS(TXContainedObservable)

X_REGISTER_CLASS(TXObservableComponent)

TXObservableComponent::TXObservableComponent(TXComponent* owner) : TXComponent(owner) {}

void TXObservableComponent::Initialize() {
  TXComponent::Initialize();
  // This component becomes the container that GetContainer answers.
  FObservable = XCreate<TXContainedObservable>(this);
  // The owner counts as the engine only if it implements IXEngine. Otherwise the application
  // engine is used; when that is null, Send and Post deliver at once.
  IXEngine* engine = Owner() ? dynamic_cast<IXEngine*>(Owner()) : nullptr;
  FObservable->SetEngine(engine ? engine : XAppEngine());
}

// Observers hear of the end before the components that asked for free notifications do.
void TXObservableComponent::SendDestroying() {
  // Both BeforeDestruction (via Free) and the destructor call this, and the flag makes delivery
  // happen once.
  if (FDestroyingSent || !FObservable) return;
  FDestroyingSent = true;
  // Uses Notify, not Send or Post, so observers run now, even with an engine set, while the
  // component is still whole.
  FObservable->Notify(CreateDestroyingNotification(this));
}

void TXObservableComponent::BeforeDestruction() {
  SendDestroying();
  TXComponent::BeforeDestruction();
}

TXObservableComponent::~TXObservableComponent() {
  SendDestroying();  // when deleted without Free: still before the base sends free notifications
  // The pointer is nulled before the free, so any later SendDestroying sees no observable.
  XFreeAndNil(FObservable);
}

namespace {
// Atomic, so any thread reads a whole pointer. It is not an XRef, so it holds no reference to the
// engine.
std::atomic<IXEngine*> gAppEngine{nullptr};
}
IXEngine* XAppEngine() { return gAppEngine.load(); }
void XSetAppEngine(IXEngine* engine) { gAppEngine = engine; }

}  // namespace XCore
