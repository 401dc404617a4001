// The object model every class of the system builds on.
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

#include "core/components.h"

namespace XCore {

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

}  // namespace XCore
