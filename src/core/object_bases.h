// The object bases: TXObject (Initialize after construction, a per-object re-entrant monitor,
// class records), interfaces with the intrusive smart pointer XRef<T>, the counted bases with their
// three counting modes (0 none, 1 counted, 2 counted atomically; destroying a counted object whose
// count is not zero raises EInvalidOperation("Interface Destruction Error")), the persistent and
// named persistent bases.
#pragma once

#include "core/reflection.h"

namespace XCore {

// ---------------------------------------------------------------------------------------------
// Interfaces and references
// ---------------------------------------------------------------------------------------------

// Root of every IX… interface. Interfaces derive from it virtually, so that a class that
// implements several of them shares one reference count:
//   class IXFoo : public virtual IXInterface { public: virtual void Foo() = 0; };
class IXInterface {
public:
  virtual int32_t _AddRef() = 0;   // -1 when the object is not counted
  virtual int32_t _Release() = 0;  // -1 when the object is not counted
protected:
  virtual ~IXInterface() = default;
};

// Intrusive reference: adds a reference when it takes a pointer, releases it when it lets go.
template <class T>
class XRef {
public:
  XRef() = default;
  XRef(std::nullptr_t) {}
  XRef(T* p) : FPtr(p) {  // NOLINT: implicit, as an interface assignment
    if (FPtr) FPtr->_AddRef();
  }
  XRef(const XRef& o) : XRef(o.FPtr) {}
  XRef(XRef&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  XRef(const XRef<U>& o) : XRef(static_cast<T*>(o.get())) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  XRef(XRef<U>&& o) noexcept : FPtr(o.detach()) {}
  ~XRef() { reset(); }

  XRef& operator=(const XRef& o) {
    XRef(o).swap(*this);
    return *this;
  }
  XRef& operator=(XRef&& o) noexcept {
    XRef(std::move(o)).swap(*this);
    return *this;
  }
  XRef& operator=(T* p) {
    XRef(p).swap(*this);
    return *this;
  }
  XRef& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  void reset() {
    if (T* p = std::exchange(FPtr, nullptr)) p->_Release();
  }
  // Gives up the pointer without releasing it.
  T* detach() { return std::exchange(FPtr, nullptr); }
  void swap(XRef& o) noexcept { std::swap(FPtr, o.FPtr); }
  T* get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  T& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  template <class U>
  bool operator==(const XRef<U>& o) const {
    return FPtr == o.get();
  }
  bool operator==(std::nullptr_t) const { return FPtr == nullptr; }

private:
  T* FPtr = nullptr;
};

// Interface query: the object (or interface) as I, or null ("no such interface"; never raises).
template <class I, class U>
XRef<I> XQuery(U* p) {
  return XRef<I>(p ? dynamic_cast<I*>(p) : nullptr);
}
template <class I, class U>
XRef<I> XQuery(const XRef<U>& p) {
  return XQuery<I>(p.get());
}
template <class I, class U>
bool Supports(U* p) {
  return p && dynamic_cast<I*>(p) != nullptr;
}
// The object behind an interface (null for none).
template <class U>
TXObject* XObjectOf(U* p) {
  return p ? dynamic_cast<TXObject*>(p) : nullptr;
}

// The name part of an object (TXNamedPersistent, gears).
class IXNameable : public virtual IXInterface {
public:
  virtual std::string GetName() const = 0;
  virtual void SetName(const std::string& name) = 0;
};

// ---------------------------------------------------------------------------------------------
// Object bases
// ---------------------------------------------------------------------------------------------

class TXObject {
public:
  TXObject() = default;
  virtual ~TXObject() = default;
  TXObject(const TXObject&) = delete;
  TXObject& operator=(const TXObject&) = delete;

  static const TXClass* StaticClass();
  virtual const TXClass* ClassType() const { return StaticClass(); }
  const std::string& ClassName() const;
  bool InheritsFrom(const TXClass* cls) const;
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }

  // Runs once right after construction (XCreate); overrides call the inherited one first.
  virtual void Initialize() {}
  // The re-entrant per-object monitor.
  virtual void Lock() { FMonitor.lock(); }
  virtual void Unlock() { FMonitor.unlock(); }

  // Construction/destruction steps (Delphi's AfterConstruction/BeforeDestruction). XCreate runs
  // AfterConstruction; Free runs BeforeDestruction (which may refuse by raising) and deletes.
  virtual void AfterConstruction() { Initialize(); }
  virtual void BeforeDestruction() {}
  void Free();

private:
  std::recursive_mutex FMonitor;
};

// Construct with arguments, then run the after-construction step. A counted object leaves with a
// count of 0: hand it to an XRef at once (or use XMake).
template <class T, class... A>
T* XCreate(A&&... args) {
  T* p = new T(std::forward<A>(args)...);
  try {
    p->AfterConstruction();
  } catch (...) {
    delete p;
    throw;
  }
  return p;
}
template <class T, class... A>
XRef<T> XMake(A&&... args) {
  return XRef<T>(XCreate<T>(std::forward<A>(args)...));
}
// Frees an object (null is fine).
inline void XFree(TXObject* p) {
  if (p) p->Free();
}
template <class T>
void XFreeAndNil(T*& p) {
  T* q = std::exchange(p, nullptr);
  XFree(q);
}

// RAII over TXObject::Lock/Unlock.
class TXObjectLock {
public:
  explicit TXObjectLock(TXObject* o) : FObj(o) { FObj->Lock(); }
  ~TXObjectLock() { FObj->Unlock(); }
  TXObjectLock(const TXObjectLock&) = delete;
  TXObjectLock& operator=(const TXObjectLock&) = delete;

private:
  TXObject* FObj;
};

// Adds Setup, run once after Initialize (application-wide singletons derive from it).
class TXInitializableObject : public TXObject {
  X_CLASS(TXInitializableObject, TXObject)
  virtual void Setup() {}
  void AfterConstruction() override;
};

// Counting modes.
enum : uint8_t { cmNotCounted = 0, cmCounted = 1, cmAtomic = 2 };
// Managed object states.
enum : uint8_t { msAlive = 0, msConstructing = 1, msDestroying = 2 };

// The reference count shared by the two managed bases. The count is always changed atomically
// (mode 1 and 2 behave alike), so a notification handed between threads stays correct.
struct TXRefCount {
  explicit TXRefCount(uint8_t mode) : CountMode(mode) {}
  uint8_t State = msConstructing;
  uint8_t CountMode;
  std::atomic<int32_t> RefCount{1};
  int32_t AddRef() { return CountMode == cmNotCounted ? -1 : RefCount.fetch_add(1) + 1; }
  // Answers the new count (-1 in mode 0); the caller destroys the object at 0.
  int32_t Release() { return CountMode == cmNotCounted ? -1 : RefCount.fetch_sub(1) - 1; }
  void Constructed() {
    RefCount.fetch_sub(1);
    State = msAlive;
  }
  void CheckDestroy();  // raises "Interface Destruction Error" for a counted object in use
};

class TXManagedObject : public TXObject, public virtual IXInterface {
  X_CLASS(TXManagedObject, TXObject)
  explicit TXManagedObject(uint8_t countMode = cmNotCounted) : FRef(countMode) {}

  int32_t _AddRef() override { return FRef.AddRef(); }
  int32_t _Release() override;
  uint8_t State() const { return FRef.State; }
  uint8_t CountMode() const { return FRef.CountMode; }
  int32_t RefCount() const { return FRef.RefCount.load(); }

  void AfterConstruction() override;
  void BeforeDestruction() override;

private:
  TXRefCount FRef;
};

// Persistent flags.
enum : uint8_t { pfConstructing = 1, pfDestroying = 2, pfAssigning = 4, pfKeepName = 8 };

class TXPersistent : public TXObject {
  X_CLASS(TXPersistent, TXObject)
  uint8_t Flags = pfConstructing;

  // Sets pfAssigning (unless pfKeepName), runs AssignFrom; when that answers false and the
  // source is present, asks the source to AssignTo this. Both marks are cleared at the end.
  void Assign(TXPersistent* source);
  virtual bool AssignFrom(TXPersistent* source) { return true; }
  virtual bool AssignFromInterface(IXInterface* source) { return false; }
  // Default: raises EConvertError "Cannot assign a <source> to a <dest>".
  virtual void AssignTo(TXPersistent* dest);
  virtual void Reset() { Clear(); }
  virtual void Clear() {}
  // The object that owns this one (collection of an item, owner of a component); for name paths.
  virtual TXPersistent* GetOwner() const { return nullptr; }
  virtual std::string GetNamePath() const { return ClassName(); }

  void AfterConstruction() override;  // Initialize, Reset, then alive
  void BeforeDestruction() override;  // marks pfDestroying
};

class TXManagedPersistent : public TXPersistent, public virtual IXInterface {
  X_CLASS(TXManagedPersistent, TXPersistent)
  explicit TXManagedPersistent(uint8_t countMode = cmNotCounted) : FRef(countMode) {}

  int32_t _AddRef() override { return FRef.AddRef(); }
  int32_t _Release() override;
  uint8_t CountMode() const { return FRef.CountMode; }
  int32_t RefCount() const { return FRef.RefCount.load(); }
  uint8_t State() const { return FRef.State; }

  // AssignFromInterface; when that answers false and the object behind is persistent, Assign.
  void AssignInterface(IXInterface* source);

  void AfterConstruction() override;
  void BeforeDestruction() override;

private:
  TXRefCount FRef;
};

// Published: Name.
class TXNamedPersistent : public TXManagedPersistent, public IXNameable {
  X_CLASS(TXNamedPersistent, TXManagedPersistent)
  using TXManagedPersistent::TXManagedPersistent;

  std::string GetName() const override { return FName; }
  void SetName(const std::string& name) override { FName = name; }
  // Copies the name from a named persistent object or an IXNameable (not with pfKeepName).
  bool AssignFrom(TXPersistent* source) override;
  // Assign everything but the name.
  void AssignNoName(TXPersistent* source);
  void AssignInterfaceNoName(IXInterface* source);

protected:
  std::string FName;
};

}  // namespace XCore
