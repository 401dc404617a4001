// Notifications, observer tables and observables.
//
// Raising:   obs->PostNotification(CreateProgressChangedNotification(this, 250));
// Receiving: observable->AddObserver(TXProgressAspect::StaticClass(), XMethod(this, &TXView::OnProgress));
//            void TXView::OnProgress(IXNotification* n) {
//              if (auto* a = n->AspectAs<TXProgressChangedAspect>()) Show(a->Position);
//            }
// Notify delivers at once on the calling thread; SendNotification queues on the engine and drains
// at once; PostNotification queues and wakes the engine's window, which drains on its thread.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/components.h"
#include "core/aspects.h"
#include "platform/message_windows.h"

namespace XCore {

class IXEngine;
class IXCommand;

// ---------------------------------------------------------------------------------------------
// Messages and notifications
// ---------------------------------------------------------------------------------------------

// Whatever an engine queue accepts.
class IXMessage : public virtual IXInterface {};

class IXNotification : public virtual IXMessage {
public:
  virtual TXObject* GetSender() = 0;          // not owned; may be null
  virtual TXCustomAspect* GetAspect() = 0;    // owned by the notification
  // The aspect when it is of class A (or derives from it), else null.
  template <class A>
  A* AspectAs() {
    TXCustomAspect* a = GetAspect();
    return a && a->Is<A>() ? static_cast<A*>(a) : nullptr;
  }
};

// The notification typed by its aspect class.
template <class A>
class IXTypedNotification : public virtual IXNotification {
public:
  virtual A* GetTypedAspect() = 0;
};

// Holds the sender and owns the aspect; counted (mode 1 unless told otherwise).
class AXNotification : public TXManagedObject, public virtual IXNotification {
  X_CLASS(AXNotification, TXManagedObject)
  AXNotification(TXObject* sender, TXCustomAspect* aspect, uint8_t countMode = cmCounted)
      : TXManagedObject(countMode), FSender(sender), FAspect(aspect) {}
  ~AXNotification() override;
  TXObject* GetSender() override { return FSender; }
  TXCustomAspect* GetAspect() override { return FAspect; }

private:
  TXObject* FSender;
  TXCustomAspect* FAspect;
};

template <class A>
class TXNotification : public AXNotification, public virtual IXTypedNotification<A> {
public:
  TXNotification(TXObject* sender, A* aspect, uint8_t countMode = cmCounted) : AXNotification(sender, aspect, countMode) {}
  A* GetTypedAspect() override { return static_cast<A*>(GetAspect()); }
};

// Wraps a fresh aspect of class A (constructed from args) in its notification.
template <class A, class... Args>
XRef<IXNotification> XCreateNotification(TXObject* sender, Args&&... args) {
  return XRef<IXNotification>(XCreate<TXNotification<A>>(sender, XCreate<A>(std::forward<Args>(args)...)));
}
// The same in another counting mode (the add-file notification uses cmAtomic).
template <class A, class... Args>
XRef<IXNotification> XCreateNotificationMode(uint8_t countMode, TXObject* sender, Args&&... args) {
  return XRef<IXNotification>(XCreate<TXNotification<A>>(sender, XCreate<A>(std::forward<Args>(args)...), countMode));
}

// Creation functions, one per aspect class of the core.
XRef<IXNotification> CreateDestroyingNotification(TXObject* sender);
XRef<IXNotification> CreateAssembleNotification(TXObject* sender);
XRef<IXNotification> CreateSystemTimeChangedNotification(TXObject* sender);
XRef<IXNotification> CreateTimeElapsedTicksNotification(TXObject* sender, int32_t ticks);
XRef<IXNotification> CreateRequestActionNotification(TXObject* sender, int32_t action, int32_t param = 0);
XRef<IXNotification> CreateRequestActionCancelNotification(TXObject* sender, int32_t param = 0);
XRef<IXNotification> CreateActionNotification(TXObject* sender, int32_t action, int32_t param = 0);
XRef<IXNotification> CreateActionCancelNotification(TXObject* sender, int32_t param = 0);
XRef<IXNotification> CreateActionPreviousNotification(TXObject* sender, int32_t param = 0);
XRef<IXNotification> CreateActionNextNotification(TXObject* sender, int32_t param = 0);
XRef<IXNotification> CreateActionHelpNotification(TXObject* sender, int32_t param = 0);
XRef<IXNotification> CreateActionAboutNotification(TXObject* sender, int32_t param = 0);
XRef<IXNotification> CreateDialogInitDataNotification(TXObject* sender);
XRef<IXNotification> CreateDialogInitPageDataNotification(TXObject* sender);
XRef<IXNotification> CreateDialogInitFolderNotification(TXObject* sender, const std::string& folder);
XRef<IXNotification> CreateDialogUpdateDataNotification(TXObject* sender);
XRef<IXNotification> CreateDialogUpdatePageDataNotification(TXObject* sender);
XRef<IXNotification> CreateSizeChangedNotification(TXObject* sender);
XRef<IXNotification> CreateMovedNotification(TXObject* sender);
XRef<IXNotification> CreateShownNotification(TXObject* sender);
XRef<IXNotification> CreateHiddenNotification(TXObject* sender);
XRef<IXNotification> CreateOperationTerminatedNotification(TXObject* sender, const std::string& operation,
                                                           const TXErrorData& error);
XRef<IXNotification> CreateOperationThreadTerminatedNotification(TXObject* sender, const std::string& operation,
                                                                 const TXErrorData& error);
XRef<IXNotification> CreateProgressSectionChangedNotification(TXObject* sender, const std::string& section);
XRef<IXNotification> CreateProgressStyleChangedNotification(TXObject* sender, uint8_t style);
XRef<IXNotification> CreateProgressChangedNotification(TXObject* sender, int32_t position);
XRef<IXNotification> CreateLogClearNotification(TXObject* sender);
XRef<IXNotification> CreateLogStringNotification(TXObject* sender, const std::string& text);

// ---------------------------------------------------------------------------------------------
// Observer methods and tables
// ---------------------------------------------------------------------------------------------

// A method bound to an object. Two methods are equal when they have the same code and object.
class TXNotificationMethod {
public:
  using TFn = std::function<void(IXNotification*)>;
  TXNotificationMethod() = default;
  // A member function: XMethod(this, &TXView::OnProgress).
  template <class T, class U>
    requires std::is_base_of_v<U, T>
  TXNotificationMethod(T* obj, void (U::*method)(IXNotification*)) : FObject(Identity(obj)), FType(&typeid(method)) {
    static_assert(sizeof(method) <= sizeof(FCode), "member function pointer too large");
    std::memcpy(FCode.data(), &method, sizeof(method));
    FCall = [obj, method](IXNotification* n) { (obj->*method)(n); };
  }
  // Any callable bound to an object; its type is its code (each lambda expression is distinct).
  template <class T, class F>
  static TXNotificationMethod Bind(T* obj, F fn) {
    TXNotificationMethod m;
    m.FObject = Identity(obj);
    m.FType = &typeid(F);
    m.FCall = std::move(fn);
    return m;
  }

  void operator()(IXNotification* n) const { FCall(n); }
  const void* Object() const { return FObject; }
  bool operator==(const TXNotificationMethod& o) const {
    return FObject == o.FObject && (FType == o.FType || *FType == *o.FType) && FCode == o.FCode;
  }
  explicit operator bool() const { return static_cast<bool>(FCall); }

  // The address that identifies an object whatever base it is seen through.
  template <class T>
  static const void* Identity(T* obj) {
    if constexpr (std::is_polymorphic_v<T>)
      return obj ? dynamic_cast<const void*>(obj) : nullptr;
    else
      return obj;
  }

private:
  const void* FObject = nullptr;
  const std::type_info* FType = &typeid(void);
  std::array<unsigned char, 2 * sizeof(void*)> FCode{};
  TFn FCall;
};

template <class T, class U>
TXNotificationMethod XMethod(T* obj, void (U::*method)(IXNotification*)) {
  return TXNotificationMethod(obj, method);
}

// The ordered observer table of an observable. Dispatch holds the table's re-entrant lock;
// removals during a dispatch mark pairs (class := TXDeletedObserverAspect) and the outermost
// dispatch compacts the table at its end.
class TXObserverPairs {
public:
  struct TPair {
    const TXClass* Aspect;
    TXNotificationMethod Method;
  };

  void Add(const TXClass* aspect, const TXNotificationMethod& method);
  void Remove(const TXClass* aspect, const TXNotificationMethod& method);
  void RemoveMethod(const TXNotificationMethod& method);
  void RemoveObject(const void* object);
  void Dispatch(IXNotification* n);

  // For tests and diagnostics.
  int Count() const;  // pairs held, marked ones included
  int Depth() const { return FDepth; }
  bool HasDeleted() const { return FHasDeleted; }
  std::vector<TPair> Pairs() const;

private:
  void MarkOrErase(size_t i);
  mutable std::recursive_mutex FLock;
  std::deque<TPair> FPairs;  // a deque: pairs appended during a dispatch never move the others
  int FDepth = 0;
  bool FHasDeleted = false;
};

// ---------------------------------------------------------------------------------------------
// Observables
// ---------------------------------------------------------------------------------------------

class IXObservable : public virtual IXInterface {
public:
  virtual void AddObserver(const TXClass* aspect, const TXNotificationMethod& method) = 0;
  virtual void AddObserver(const TXNotificationMethod& method) = 0;  // every notification
  virtual void RemoveObserver(const TXClass* aspect, const TXNotificationMethod& method) = 0;
  virtual void RemoveObserverMethod(const TXNotificationMethod& method) = 0;
  virtual void RemoveObserverObject(const void* object) = 0;
  virtual void Notify(const XRef<IXNotification>& n) = 0;
  virtual void SendNotification(const XRef<IXNotification>& n) = 0;
  virtual void PostNotification(const XRef<IXNotification>& n) = 0;
  virtual TXComponent* GetContainer() = 0;

  // Conveniences over the above.
  template <class A, class T, class U>
  void AddObserver(T* obj, void (U::*method)(IXNotification*)) {
    AddObserver(A::StaticClass(), TXNotificationMethod(obj, method));
  }
  template <class T>
  void RemoveObserverObject(T* obj) {
    RemoveObserverObject(TXNotificationMethod::Identity(obj));
  }
};

class TXObservable : public TXManagedObject, public virtual IXObservable {
  X_CLASS(TXObservable, TXManagedObject)
  explicit TXObservable(uint8_t countMode = cmNotCounted) : TXManagedObject(countMode) {}
  ~TXObservable() override;
  void Initialize() override;

  using IXObservable::AddObserver;
  using IXObservable::RemoveObserverObject;
  void AddObserver(const TXClass* aspect, const TXNotificationMethod& method) override;
  void AddObserver(const TXNotificationMethod& method) override;
  void RemoveObserver(const TXClass* aspect, const TXNotificationMethod& method) override;
  void RemoveObserverMethod(const TXNotificationMethod& method) override;
  void RemoveObserverObject(const void* object) override;
  void Notify(const XRef<IXNotification>& n) override;
  void SendNotification(const XRef<IXNotification>& n) override;
  void PostNotification(const XRef<IXNotification>& n) override;
  TXComponent* GetContainer() override { return nullptr; }

  IXEngine* GetEngine() const { return FEngine.get(); }
  // A different engine replacing one first purges the old engine's queue of this object's
  // messages (unless the old engine is this object itself).
  virtual void SetEngine(IXEngine* engine);
  TXObserverPairs* Observers() const { return FObservers.get(); }

private:
  std::unique_ptr<TXObserverPairs> FObservers;
  XRef<IXEngine> FEngine;
};

class TXContainedObservable : public TXObservable {
  X_CLASS(TXContainedObservable, TXObservable)
  explicit TXContainedObservable(TXComponent* container = nullptr, uint8_t countMode = cmNotCounted)
      : TXObservable(countMode), FContainer(container) {}
  TXComponent* GetContainer() override { return FContainer; }

private:
  TXComponent* FContainer;
};

// A component others can observe: it owns a contained observable whose engine is the owner's
// engine (when the owner is an engine) or the application engine. Before it goes it delivers a
// TXDestroyingAspect (sender: the component) to the observers at once.
class TXObservableComponent : public TXComponent {
  X_CLASS(TXObservableComponent, TXComponent)
  explicit TXObservableComponent(TXComponent* owner = nullptr);
  ~TXObservableComponent() override;
  void Initialize() override;
  void BeforeDestruction() override;
  IXObservable* Observable() const { return FObservable; }

private:
  void SendDestroying();
  TXContainedObservable* FObservable = nullptr;
  bool FDestroyingSent = false;
};

// The application engine (set by the application core; null before it exists and after it went).
IXEngine* XAppEngine();
void XSetAppEngine(IXEngine* engine);


}  // namespace XCore
