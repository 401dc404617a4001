// XCore.Classes: the object model every class of the system builds on.
//
//  * TXClass        a class record: name, parent, factory, published properties (own and inherited,
//                   in declaration order). FindClass(name) looks records up by name.
//  * TXObject       root of the system's classes: Initialize after construction, a per-object
//                   re-entrant monitor (Lock/Unlock), ClassType()/InheritsFrom on class records.
//  * TXManagedObject / TXManagedPersistent   the three counting modes (0 none, 1 counted,
//                   2 counted atomically); destroying a counted object whose count is not zero
//                   raises EInvalidOperation("Interface Destruction Error").
//  * XRef<T>        intrusive smart pointer over anything with _AddRef/_Release (classes and IX…
//                   interfaces); a mode-0 object is never freed through it.
//  * TXPersistent, TXNamedPersistent (IXNameable), TXComponent (owner frees its components),
//    TXCollection / TXCollectionItem (ordered items of one item class).
//
// Usage:
//
//   // header
//   enum TXSortKind { skName, skSize, skDate };
//   X_ENUM(TXSortKind, "skName", "skSize", "skDate")       // identifiers for text forms
//
//   class TXSettings : public TXPersistent {
//     X_CLASS(TXSettings, TXPersistent)                     // StaticClass(), ClassType()
//   public:
//     bool ShowThumbnails = true;
//     TXSortKind Sort = skName;
//     int32_t GetColumn() const { return FColumn; }
//     void SetColumn(int32_t v) { FColumn = v; }
//     TXFileTypes* Types() const { return FTypes; }         // owned sub-object
//   private:
//     int32_t FColumn = 0;
//     TXFileTypes* FTypes = nullptr;
//   };
//
//   // .cpp, at namespace scope in the class's namespace, with the plain class name
//   X_PUBLISHED(TXSettings) {                                 // or X_REGISTER_CLASS(T) when
//     p.Prop("ShowThumbnails", &TXSettings::ShowThumbnails).Default(true);   // nothing is published
//     p.Prop("Sort", &TXSettings::Sort).Default(skName);
//     p.Prop("SortColumn", &TXSettings::GetColumn, &TXSettings::SetColumn);
//     p.Prop("Types", &TXSettings::Types);                   // object property (read-only getter)
//   }
//
//   // use
//   TXSettings* s = XCreate<TXSettings>();                   // construct, then Initialize/Reset
//   for (const TXPropInfo* pi : s->ClassType()->Properties())
//     std::cout << pi->Name << " = " << pi->GetText(s) << "\n";   // "Sort = skName"
//   FindClass("TXSettings")->Props("Sort")->SetText(s, "skDate");
//   XRef<IXNameable> n = XMake<TXNamedPersistent>();          // counted objects: XMake
//   s->Free();                                                 // or XFree(s)
//
// Registration and static libraries: X_REGISTER_CLASS/X_PUBLISHED define StaticClass() out of line
// and register the record at start-up. Every X_CLASS class's inline ClassType() refers to
// StaticClass(), so any program that constructs the class links its registration. A class that a
// program only ever creates by name must be named once in code (XRegisterClasses({T::StaticClass()})).
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/stream.h"  // XPlatform::EInvalidOperation

namespace XCore {

class TXObject;
class TXClass;
class TXPropInfo;
class TXPersistent;
class TXComponent;
class TXCollection;
class TXCollectionItem;
template <class T> class TXPublisher;

using XPlatform::EInvalidOperation;

// Raised when an assignment between two persistent classes is not supported.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Enumerations and sets with identifiers
// ---------------------------------------------------------------------------------------------

// The identifiers of an enumeration, ordinal 0 first.
struct TXEnumType {
  std::string Name;
  std::vector<std::string> Names;
  // The ordinal of an identifier (letter case ignored) or of a decimal ordinal in range; -1 if none.
  int64_t ValueOf(std::string_view text) const;
  std::string NameOf(int64_t value) const;  // the decimal number when out of range
};

// X_ENUM(E, "a", "b", ...) next to an enumeration at namespace scope gives it identifiers; a
// property of that type is then an Enum property, and TXSet<E> a Set property.
#define X_ENUM(E, ...)                                              \
  inline const ::XCore::TXEnumType& XEnumTypeOf(const E*) {         \
    static const ::XCore::TXEnumType t{#E, {__VA_ARGS__}};          \
    return t;                                                       \
  }

template <class E>
concept XHasEnumType = std::is_enum_v<E> && requires(const E* e) {
  { XEnumTypeOf(e) } -> std::convertible_to<const TXEnumType&>;
};

template <class E>
const TXEnumType& XEnumType() {
  return XEnumTypeOf(static_cast<const E*>(nullptr));
}

// A set of up to 64 enumeration values (bit n = ordinal n).
template <class E>
class TXSet {
public:
  constexpr TXSet() = default;
  constexpr TXSet(std::initializer_list<E> items) {
    for (E e : items) Include(e);
  }
  static constexpr TXSet FromBits(uint64_t b) {
    TXSet s;
    s.FBits = b;
    return s;
  }
  constexpr uint64_t Bits() const { return FBits; }
  constexpr bool Has(E e) const { return (FBits >> static_cast<unsigned>(e)) & 1u; }
  constexpr TXSet& Include(E e) {
    FBits |= uint64_t(1) << static_cast<unsigned>(e);
    return *this;
  }
  constexpr TXSet& Exclude(E e) {
    FBits &= ~(uint64_t(1) << static_cast<unsigned>(e));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TXSet&) const = default;
  constexpr TXSet operator|(TXSet o) const { return FromBits(FBits | o.FBits); }
  constexpr TXSet operator&(TXSet o) const { return FromBits(FBits & o.FBits); }

private:
  uint64_t FBits = 0;
};

// ---------------------------------------------------------------------------------------------
// Published properties
// ---------------------------------------------------------------------------------------------

enum class TXPropKind : uint8_t {
  Integer,     // 8..32-bit integers (signed or unsigned); text: decimal
  Int64,       // 64-bit integers; text: decimal
  Boolean,     // text: "True" / "False"
  String,      // text: the string itself
  Double,      // floats and date-times; text: shortest round-trip form with "."
  Enum,        // text: the identifier
  Set,         // TXSet<E>; text: "[a,b]"
  StringList,  // std::vector<std::string>; text: the lines joined with CR LF
  Object,      // a TXObject* (owned sub-object, or a reference); no text form
  Collection,  // an object property whose value is a TXCollection
};

const char* XPropKindName(TXPropKind k);

// One published property. Get/Set of the wrong kind raise EInvalidOperation; text access works
// for every simple kind (Object and Collection have no text form: GetText gives "", SetText false).
class TXPropInfo {
public:
  std::string Name;
  TXPropKind Kind = TXPropKind::Integer;
  const TXClass* Owner = nullptr;        // the class that declared it
  const TXClass* ObjectClass = nullptr;  // Object/Collection: the declared class of the value
  const TXEnumType* EnumType = nullptr;  // Enum: its identifiers; Set: the element identifiers
  bool Unsigned = false;                 // Integer/Int64 held in an unsigned field
  bool ReadOnly = false;                 // no setter (object properties usually are)
  bool HasDefault = false;               // Integer/Boolean/Enum/Set: Default is meaningful
  int64_t Default = 0;

  bool IsSimple() const { return Kind != TXPropKind::Object && Kind != TXPropKind::Collection; }
  bool IsOrdinal() const;  // Integer, Int64, Boolean, Enum, Set

  // Typed access (the object must be of the declaring class or a descendant).
  int64_t GetOrd(const TXObject* obj) const;  // Integer, Int64, Boolean (0/1), Enum, Set (bits)
  void SetOrd(TXObject* obj, int64_t value) const;
  double GetFloat(const TXObject* obj) const;
  void SetFloat(TXObject* obj, double value) const;
  std::string GetStr(const TXObject* obj) const;
  void SetStr(TXObject* obj, const std::string& value) const;
  std::vector<std::string> GetLines(const TXObject* obj) const;
  void SetLines(TXObject* obj, const std::vector<std::string>& value) const;
  TXObject* GetObject(const TXObject* obj) const;        // Object, Collection
  void SetObject(TXObject* obj, TXObject* value) const;  // raises when ReadOnly

  // Text forms (see TXPropKind). SetText answers false, changing nothing, when the text does not
  // convert or the property is read-only.
  std::string GetText(const TXObject* obj) const;
  bool SetText(TXObject* obj, std::string_view text) const;

  // Stored flag (constant or per-object predicate) and the writers' "equals its default" test:
  // ordinal kinds with a default compare with it (without a default they are never default),
  // Int64 and Double compare with 0, strings and lists are default when empty, objects when null.
  bool IsStored(const TXObject* obj) const;
  bool IsDefault(const TXObject* obj) const;

  // Accessors, filled by TXPublisher. Exactly the ones of the property's kind are set.
  std::function<int64_t(const TXObject*)> FGetOrd;
  std::function<void(TXObject*, int64_t)> FSetOrd;
  std::function<double(const TXObject*)> FGetFloat;
  std::function<void(TXObject*, double)> FSetFloat;
  std::function<std::string(const TXObject*)> FGetStr;
  std::function<void(TXObject*, const std::string&)> FSetStr;
  std::function<std::vector<std::string>(const TXObject*)> FGetLines;
  std::function<void(TXObject*, const std::vector<std::string>&)> FSetLines;
  std::function<TXObject*(const TXObject*)> FGetObject;
  std::function<void(TXObject*, TXObject*)> FSetObject;
  bool FStored = true;
  std::function<bool(const TXObject*)> FStoredFn;
};

// Text helpers shared with the filers and settings (C locale whatever the user's locale).
bool XSameText(std::string_view a, std::string_view b);  // ASCII letters compared without case
std::string XLowerCase(std::string_view s);              // ASCII letters only, bytes from 0x80 kept
std::string XUpperCase(std::string_view s);
std::string XFloatToText(double v);               // shortest form that reads back the same value
bool XTextToFloat(std::string_view s, double& v);  // accepts what XFloatToText writes
bool XTextToInt64(std::string_view s, int64_t& v);   // decimal, optional sign; "$hex"/"0xhex"
std::string XLinesToText(const std::vector<std::string>& lines);  // joined with CR LF
std::vector<std::string> XTextToLines(std::string_view text);      // split at CR LF, LF or CR

// ---------------------------------------------------------------------------------------------
// Class records
// ---------------------------------------------------------------------------------------------

class TXClass {
public:
  // Factory: plain classes get no argument; a component class its owner (TXComponent* or null);
  // a collection item class its collection. Answers the constructed, initialised object.
  using TFactory = TXObject* (*)(TXObject* arg);

  TXClass(std::string name, const TXClass* parent, TFactory factory);
  TXClass(const TXClass&) = delete;
  TXClass& operator=(const TXClass&) = delete;

  const std::string& Name() const { return FName; }
  const TXClass* Parent() const { return FParent; }
  bool InheritsFrom(const TXClass* ancestor) const;  // true for the class itself
  bool CanCreate() const { return FFactory != nullptr; }
  // Creates an instance (null for abstract classes or ones without a suitable constructor).
  // arg: the owner of a component, the collection of an item; ignored by other classes.
  TXObject* Create(TXObject* arg = nullptr) const;

  // Published properties in declaration order: the parent's first, then the class's own (a
  // property re-declared by a descendant keeps its place and takes the new declaration).
  const std::vector<const TXPropInfo*>& Properties() const { return FProps; }
  const std::deque<TXPropInfo>& OwnProperties() const { return FOwnProps; }
  // Finds a property by name, letter case ignored; null when absent.
  const TXPropInfo* Props(std::string_view name) const;

  // Used by TXPublisher while the record is built.
  TXPropInfo& AddProperty(TXPropInfo info);

private:
  std::string FName;
  const TXClass* FParent;
  TFactory FFactory;
  std::deque<TXPropInfo> FOwnProps;
  std::vector<const TXPropInfo*> FProps;
};

// Process-wide registry of class records (names compared ignoring letter case).
void RegisterClass(const TXClass* cls);
void XRegisterClasses(std::initializer_list<const TXClass*> classes);
const TXClass* FindClass(std::string_view name);  // null when not registered
std::vector<const TXClass*> RegisteredClasses();
// Creates a registered class by name (null when unknown or not creatable).
TXObject* CreateObjectByName(std::string_view className, TXObject* arg = nullptr);

// In a class body: gives the class StaticClass() and ClassType(). Leaves access public.
#define X_CLASS(Class, Parent)                                                            \
public:                                                                                   \
  using XInherited = Parent;                                                              \
  static const ::XCore::TXClass* StaticClass();                                           \
  const ::XCore::TXClass* ClassType() const override { return Class::StaticClass(); }    \
                                                                                          \
public:

#define XCORE_CAT2(a, b) a##b
#define XCORE_CAT(a, b) XCORE_CAT2(a, b)

// In the class's .cpp (namespace scope, plain class name): defines and registers the record.
#define X_REGISTER_CLASS(Class)                                                              \
  const ::XCore::TXClass* Class::StaticClass() {                                             \
    static const ::XCore::TXClass* rec = ::XCore::XDefineClass<Class>(#Class, nullptr);      \
    return rec;                                                                              \
  }                                                                                          \
  [[maybe_unused]] static const ::XCore::TXClass* const XCORE_CAT(xRegistered_, Class) =     \
      Class::StaticClass();

// As X_REGISTER_CLASS under another record name (for a class whose plain name is taken).
#define X_REGISTER_CLASS_NAMED(Class, Name)                                                  \
  const ::XCore::TXClass* Class::StaticClass() {                                             \
    static const ::XCore::TXClass* rec = ::XCore::XDefineClass<Class>(Name, nullptr);        \
    return rec;                                                                              \
  }                                                                                          \
  [[maybe_unused]] static const ::XCore::TXClass* const XCORE_CAT(xRegistered_, Class) =     \
      Class::StaticClass();

// As X_REGISTER_CLASS, followed by the body that declares the published properties through `p`.
#define X_PUBLISHED(Class)                                                                   \
  static void XCORE_CAT(xPublish_, Class)(::XCore::TXPublisher<Class> & p);                 \
  const ::XCore::TXClass* Class::StaticClass() {                                             \
    static const ::XCore::TXClass* rec =                                                     \
        ::XCore::XDefineClass<Class>(#Class, &XCORE_CAT(xPublish_, Class));                  \
    return rec;                                                                              \
  }                                                                                          \
  [[maybe_unused]] static const ::XCore::TXClass* const XCORE_CAT(xRegistered_, Class) =     \
      Class::StaticClass();                                                                  \
  static void XCORE_CAT(xPublish_, Class)([[maybe_unused]] ::XCore::TXPublisher<Class> & p)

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

// ---------------------------------------------------------------------------------------------
// Components
// ---------------------------------------------------------------------------------------------

enum class TXOperation { opInsert, opRemove };
enum : uint32_t { csLoading = 1, csDesigning = 2, csDestroying = 4 };

// The platform's component: an owner frees the components it owns (last first) when it is
// destroyed. Components are not counted (_AddRef/_Release answer -1). Published: Name (not
// stored; the filers write it in the object header).
class TXComponent : public TXPersistent, public virtual IXInterface {
  X_CLASS(TXComponent, TXPersistent)
  explicit TXComponent(TXComponent* owner = nullptr);
  ~TXComponent() override;

  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  TXComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& name) { FName = name; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TXComponent* Components(int i) const { return FComponents.at(i); }
  // The owned component with this name (letter case ignored), or null.
  TXComponent* FindComponent(std::string_view name) const;
  uint32_t ComponentState = 0;
  bool Destroying() const { return ComponentState & csDestroying; }

  void InsertComponent(TXComponent* c);  // takes ownership (removes it from a former owner)
  void RemoveComponent(TXComponent* c);  // gives ownership up
  void DestroyComponents();              // frees every owned component, last first
  // Asks `c` to tell this component (Notification opRemove) when it goes away.
  void FreeNotification(TXComponent* c);
  void RemoveFreeNotification(TXComponent* c);
  // Told about components inserted, and removed or going away (owned ones and free notifiers).
  virtual void Notification(TXComponent* c, TXOperation op) {}

  TXPersistent* GetOwner() const override { return FOwner; }
  std::string GetNamePath() const override { return FName; }
  void BeforeDestruction() override;  // marks csDestroying, sends the free notifications

private:
  void SendFreeNotifications();
  TXComponent* FOwner = nullptr;
  std::string FName;
  std::vector<TXComponent*> FComponents;
  std::vector<TXComponent*> FFreeNotifies;
};

// ---------------------------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------------------------

enum class TXCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TXCollectionItem : public TXPersistent {
  X_CLASS(TXCollectionItem, TXPersistent)
  // Adds itself to the collection (when given).
  explicit TXCollectionItem(TXCollection* collection = nullptr);
  ~TXCollectionItem() override;

  TXCollection* Collection() const { return FCollection; }
  void SetCollection(TXCollection* c);
  int ID() const { return FID; }
  int Index() const;  // -1 when in no collection
  void SetIndex(int i);
  // Display name: the class name unless a descendant knows better; setting does nothing here.
  virtual std::string GetDisplayName() const { return ClassName(); }
  virtual void SetDisplayName(const std::string& name) {}
  TXPersistent* GetOwner() const override;
  std::string GetNamePath() const override;

protected:
  void Changed(bool allItems);

private:
  friend class TXCollection;
  TXCollection* FCollection = nullptr;
  int FID = 0;
};

class TXCollection : public TXPersistent {
  X_CLASS(TXCollection, TXPersistent)
  explicit TXCollection(const TXClass* itemClass = TXCollectionItem::StaticClass(), TXPersistent* owner = nullptr);
  ~TXCollection() override;

  const TXClass* ItemClass() const { return FItemClass; }
  TXPersistent* Owner() const { return FOwner; }
  void SetOwner(TXPersistent* o) { FOwner = o; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TXCollectionItem* Items(int i) const { return FItems.at(i); }
  template <class T>
  T* ItemAs(int i) const {
    return static_cast<T*>(FItems.at(i));
  }
  const std::vector<TXCollectionItem*>& ItemList() const { return FItems; }

  TXCollectionItem* Add();  // a new item of the item class, appended
  template <class T>
  T* AddAs() {
    return static_cast<T*>(Add());
  }
  TXCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear() override;
  TXCollectionItem* FindItemID(int id) const;
  int IndexOf(const TXCollectionItem* item) const;
  void Exchange(int i, int j);

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Clears, then appends one item per source item and assigns it.
  bool AssignFrom(TXPersistent* source) override;
  TXPersistent* GetOwner() const override { return FOwner; }
  std::string GetNamePath() const override;

protected:
  // Hooks: an item changed (null: the collection as a whole) — only outside BeginUpdate/EndUpdate;
  // an item was added / is being removed.
  virtual void Update(TXCollectionItem* item) {}
  virtual void Notify(TXCollectionItem* item, TXCollectionNotification action) {}
  void Changed();

private:
  friend class TXCollectionItem;
  void InsertItem(TXCollectionItem* item);
  void RemoveItem(TXCollectionItem* item);
  const TXClass* FItemClass;
  TXPersistent* FOwner;
  std::vector<TXCollectionItem*> FItems;
  int FNextID = 0;
  int FUpdateCount = 0;
};

// ---------------------------------------------------------------------------------------------
// Declaring published properties (used in X_PUBLISHED bodies)
// ---------------------------------------------------------------------------------------------

// Returned by TXPublisher::Prop to refine the property just declared.
class TXPropBuilder {
public:
  explicit TXPropBuilder(TXPropInfo& p) : FProp(p) {}
  template <class V>
  TXPropBuilder& Default(V v) {
    FProp.HasDefault = true;
    if constexpr (std::is_enum_v<V>)
      FProp.Default = static_cast<int64_t>(v);
    else if constexpr (requires { v.Bits(); })
      FProp.Default = static_cast<int64_t>(v.Bits());
    else
      FProp.Default = static_cast<int64_t>(v);
    return *this;
  }
  TXPropBuilder& NoDefault() {
    FProp.HasDefault = false;
    return *this;
  }
  TXPropBuilder& Stored(bool stored) {
    FProp.FStored = stored;
    FProp.FStoredFn = nullptr;
    return *this;
  }
  template <class T>
  TXPropBuilder& Stored(bool (T::*pred)() const) {
    FProp.FStoredFn = [pred](const TXObject* o) { return (static_cast<const T*>(o)->*pred)(); };
    return *this;
  }
  TXPropInfo& Info() { return FProp; }

private:
  TXPropInfo& FProp;
};

namespace detail {

template <class V>
struct IsTXSet : std::false_type {};
template <class E>
struct IsTXSet<TXSet<E>> : std::true_type {
  using Element = E;
};

template <class V>
constexpr TXPropKind KindOf() {
  using D = std::remove_cvref_t<V>;
  if constexpr (std::is_same_v<D, bool>)
    return TXPropKind::Boolean;
  else if constexpr (std::is_enum_v<D>)
    return TXPropKind::Enum;
  else if constexpr (IsTXSet<D>::value)
    return TXPropKind::Set;
  else if constexpr (std::is_integral_v<D> && sizeof(D) == 8)
    return TXPropKind::Int64;
  else if constexpr (std::is_integral_v<D>)
    return TXPropKind::Integer;
  else if constexpr (std::is_floating_point_v<D>)
    return TXPropKind::Double;
  else if constexpr (std::is_same_v<D, std::string>)
    return TXPropKind::String;
  else if constexpr (std::is_same_v<D, std::vector<std::string>>)
    return TXPropKind::StringList;
  else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<TXCollection, std::remove_cv_t<std::remove_pointer_t<D>>>)
    return TXPropKind::Collection;
  else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<TXObject, std::remove_cv_t<std::remove_pointer_t<D>>>)
    return TXPropKind::Object;
  else
    static_assert(sizeof(D) == 0, "unsupported published property type");
}

template <class V>
int64_t ToOrd(const V& v) {
  using D = std::remove_cvref_t<V>;
  if constexpr (IsTXSet<D>::value)
    return static_cast<int64_t>(v.Bits());
  else
    return static_cast<int64_t>(v);
}
template <class D>
D FromOrd(int64_t v) {
  if constexpr (IsTXSet<D>::value)
    return D::FromBits(static_cast<uint64_t>(v));
  else
    return static_cast<D>(v);
}

}  // namespace detail

template <class T>
class TXPublisher {
public:
  explicit TXPublisher(TXClass& cls) : FClass(cls) {}

  // A field: p.Prop("Name", &T::Field). Fields of a base class are fine too.
  template <class M>
    requires std::is_member_object_pointer_v<M>
  TXPropBuilder Prop(const char* name, M field) {
    using V = std::remove_cvref_t<decltype(std::declval<T&>().*field)>;
    return Add<V>(
        name, [field](const TXObject* o) -> V { return static_cast<const T*>(o)->*field; },
        [field](TXObject* o, const V& v) { static_cast<T*>(o)->*field = v; });
  }

  // A getter and a setter: p.Prop("Name", &T::GetName, &T::SetName).
  template <class G, class S>
    requires std::is_member_function_pointer_v<G> && std::is_member_function_pointer_v<S>
  TXPropBuilder Prop(const char* name, G getter, S setter) {
    using V = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
    return Add<V>(
        name, [getter](const TXObject* o) -> V { return std::invoke(getter, *static_cast<const T*>(o)); },
        [setter](TXObject* o, const V& v) { std::invoke(setter, *static_cast<T*>(o), v); });
  }

  // A getter alone: read-only (the usual form of object and collection properties).
  template <class G>
    requires std::is_member_function_pointer_v<G>
  TXPropBuilder Prop(const char* name, G getter) {
    using V = std::remove_cvref_t<std::invoke_result_t<G, const T&>>;
    return Add<V>(name, [getter](const TXObject* o) -> V { return std::invoke(getter, *static_cast<const T*>(o)); },
                  nullptr);
  }

private:
  template <class V>
  TXPropBuilder Add(const char* name, std::function<V(const TXObject*)> get,
                    std::function<void(TXObject*, const V&)> set) {
    TXPropInfo info;
    info.Name = name;
    info.Kind = detail::KindOf<V>();
    info.ReadOnly = !set;
    switch (info.Kind) {
      case TXPropKind::Integer:
      case TXPropKind::Int64:
      case TXPropKind::Boolean:
      case TXPropKind::Enum:
      case TXPropKind::Set:
        if constexpr (std::is_integral_v<V> || std::is_enum_v<V> || detail::IsTXSet<V>::value) {
          if constexpr (std::is_integral_v<V>) info.Unsigned = std::is_unsigned_v<V> && !std::is_same_v<V, bool>;
          if constexpr (std::is_enum_v<V>) {
            static_assert(XHasEnumType<V>, "enumeration property without X_ENUM identifiers");
            info.EnumType = &XEnumType<V>();
          }
          if constexpr (detail::IsTXSet<V>::value) {
            using E = typename detail::IsTXSet<V>::Element;
            static_assert(XHasEnumType<E>, "set property whose elements have no X_ENUM identifiers");
            info.EnumType = &XEnumType<E>();
          }
          info.FGetOrd = [get](const TXObject* o) { return detail::ToOrd(get(o)); };
          if (set) info.FSetOrd = [set](TXObject* o, int64_t v) { set(o, detail::FromOrd<V>(v)); };
        }
        break;
      case TXPropKind::Double:
        if constexpr (std::is_floating_point_v<V>) {
          info.FGetFloat = [get](const TXObject* o) { return static_cast<double>(get(o)); };
          if (set) info.FSetFloat = [set](TXObject* o, double v) { set(o, static_cast<V>(v)); };
        }
        break;
      case TXPropKind::String:
        if constexpr (std::is_same_v<V, std::string>) {
          info.FGetStr = get;
          if (set) info.FSetStr = set;
        }
        break;
      case TXPropKind::StringList:
        if constexpr (std::is_same_v<V, std::vector<std::string>>) {
          info.FGetLines = get;
          if (set) info.FSetLines = set;
        }
        break;
      case TXPropKind::Object:
      case TXPropKind::Collection:
        if constexpr (std::is_pointer_v<V>) {
          using O = std::remove_cv_t<std::remove_pointer_t<V>>;
          info.ObjectClass = O::StaticClass();
          info.FGetObject = [get](const TXObject* o) -> TXObject* { return const_cast<O*>(get(o)); };
          if (set)
            info.FSetObject = [set](TXObject* o, TXObject* v) {
              O* typed = v ? dynamic_cast<O*>(v) : nullptr;
              if (v && !typed) throw EInvalidOperation("Invalid property value");
              set(o, typed);
            };
        }
        break;
    }
    return TXPropBuilder(FClass.AddProperty(std::move(info)));
  }

  TXClass& FClass;
};

namespace detail {
template <class T>
TXObject* Factory(TXObject* arg) {
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else if constexpr (std::is_base_of_v<TXCollectionItem, T> && std::is_constructible_v<T, TXCollection*>) {
    return XCreate<T>(arg ? dynamic_cast<TXCollection*>(arg) : nullptr);
  } else if constexpr (std::is_base_of_v<TXComponent, T> && std::is_constructible_v<T, TXComponent*>) {
    return XCreate<T>(arg ? dynamic_cast<TXComponent*>(arg) : nullptr);
  } else if constexpr (std::is_default_constructible_v<T>) {
    return XCreate<T>();
  } else {
    return nullptr;
  }
}
template <class T>
constexpr bool HasFactory = !std::is_abstract_v<T> &&
                            ((std::is_base_of_v<TXCollectionItem, T> && std::is_constructible_v<T, TXCollection*>) ||
                             (std::is_base_of_v<TXComponent, T> && std::is_constructible_v<T, TXComponent*>) ||
                             std::is_default_constructible_v<T>);
}  // namespace detail

// Builds and registers the record of T (used by X_REGISTER_CLASS / X_PUBLISHED).
template <class T>
const TXClass* XDefineClass(const char* name, void (*publish)(TXPublisher<T>&)) {
  const TXClass* parent = T::XInherited::StaticClass();
  auto* cls = new TXClass(name, parent, detail::HasFactory<T> ? &detail::Factory<T> : nullptr);
  if (publish) {
    TXPublisher<T> p(*cls);
    publish(p);
  }
  RegisterClass(cls);
  return cls;
}

// Walks a property path from root: "Sub:" names an owned component of a component (by name),
// "A.B" walks into the object held by property A, "Items[2]" takes item 2 of a collection
// property (an index that is no number counts as 0). Answers the object the last name applies
// to and that name's property (null when the path ends on a collection item); false when the
// path leads nowhere.
bool XResolvePropPath(TXObject* root, std::string_view path, TXObject*& obj, const TXPropInfo*& prop);

// Property access by name; false/empty when the property is absent.
std::string GetPropText(const TXObject* obj, std::string_view name);
bool SetPropText(TXObject* obj, std::string_view name, std::string_view text);

}  // namespace XCore
