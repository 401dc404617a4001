// Reflection: class records (name, parent, factory, published properties in declaration order),
// lookup and creation of classes by name, enumerations and sets with identifiers, and the
// X_CLASS / X_REGISTER_CLASS / X_PUBLISHED declarations. How to publish: core/publishing.h.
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
#include "core/text_helpers.h"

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


}  // namespace XCore
