/*
 * Implements the reflection runtime: a process-wide, mutex-guarded registry of class records keyed
 * by lower-cased name, identifier lookup for enumerations, and the property record's typed and
 * text accessors. Each typed Get/Set call forwards to the std::function accessor that TXPublisher
 * filled, and raises EInvalidOperation when that accessor is empty. GetText and SetText dispatch
 * on Kind and go through those typed calls. A class record copies its parent's property list when
 * it is constructed and then adds its own properties through AddProperty, so the parent must be
 * fully published first; XDefineClass ensures this by calling the parent's StaticClass before it
 * builds the child. Names are matched ignoring letter case throughout.
 */
#include "core/reflection.h"

#include <algorithm>
#include <map>

#include "core/object_bases.h"

namespace XCore {

namespace {

struct ClassRegistry {
  std::mutex Lock;
  std::map<std::string, const TXClass*> ByName;  // lower-case name
  // Records in the order their names were first registered; RegisteredClasses returns this list.
  std::vector<const TXClass*> InOrder;
};

ClassRegistry& Registry() {
  static ClassRegistry* r = new ClassRegistry;  // never destroyed: records outlive static teardown
  return *r;
}

[[noreturn]] void WrongKind(const TXPropInfo& p, const char* access) {
  // Builds a message such as "Property Sort (Enum) has no string access".
  throw EInvalidOperation("Property " + p.Name + " (" + XPropKindName(p.Kind) + ") has no " + access + " access");
}

}  // namespace

// --- enum types ------------------------------------------------------------------------------

int64_t TXEnumType::ValueOf(std::string_view text) const {
  // Identifiers are tried before numbers, so an identifier that reads as a number still wins. With
  // Names {"skName","skSize","skDate"}, " skdate " gives 2, "1" gives 1, and "3" gives -1.
  text = XTrim(text);
  for (size_t i = 0; i < Names.size(); ++i)
    if (XSameText(Names[i], text)) return static_cast<int64_t>(i);
  int64_t v;
  if (XTextToInt64(text, v) && v >= 0 && v < static_cast<int64_t>(Names.size())) return v;
  return -1;
}

std::string TXEnumType::NameOf(int64_t value) const {
  // An ordinal outside the identifiers comes back as its decimal form, so 5 with three names gives
  // "5".
  if (value >= 0 && value < static_cast<int64_t>(Names.size())) return Names[static_cast<size_t>(value)];
  return std::to_string(value);
}

const char* XPropKindName(TXPropKind k) {
  switch (k) {
    case TXPropKind::Integer: return "Integer";
    case TXPropKind::Int64: return "Int64";
    case TXPropKind::Boolean: return "Boolean";
    case TXPropKind::String: return "String";
    case TXPropKind::Double: return "Double";
    case TXPropKind::Enum: return "Enum";
    case TXPropKind::Set: return "Set";
    case TXPropKind::StringList: return "StringList";
    case TXPropKind::Object: return "Object";
    case TXPropKind::Collection: return "Collection";
  }
  return "?";
}

// --- property info ---------------------------------------------------------------------------

bool TXPropInfo::IsOrdinal() const {
  switch (Kind) {
    case TXPropKind::Integer:
    case TXPropKind::Int64:
    case TXPropKind::Boolean:
    case TXPropKind::Enum:
    case TXPropKind::Set:
      return true;
    default:
      return false;
  }
}

int64_t TXPropInfo::GetOrd(const TXObject* obj) const {
  // An accessor is empty when the property is of another kind, or for a setter when the property
  // has none. Because of that, SetOrd on a read-only property raises "ordinal write" rather than
  // doing nothing.
  if (!FGetOrd) WrongKind(*this, "ordinal");
  return FGetOrd(obj);
}
void TXPropInfo::SetOrd(TXObject* obj, int64_t value) const {
  if (!FSetOrd) WrongKind(*this, "ordinal write");
  FSetOrd(obj, value);
}
double TXPropInfo::GetFloat(const TXObject* obj) const {
  if (!FGetFloat) WrongKind(*this, "float");
  return FGetFloat(obj);
}
void TXPropInfo::SetFloat(TXObject* obj, double value) const {
  if (!FSetFloat) WrongKind(*this, "float write");
  FSetFloat(obj, value);
}
std::string TXPropInfo::GetStr(const TXObject* obj) const {
  if (!FGetStr) WrongKind(*this, "string");
  return FGetStr(obj);
}
void TXPropInfo::SetStr(TXObject* obj, const std::string& value) const {
  if (!FSetStr) WrongKind(*this, "string write");
  FSetStr(obj, value);
}
std::vector<std::string> TXPropInfo::GetLines(const TXObject* obj) const {
  if (!FGetLines) WrongKind(*this, "string list");
  return FGetLines(obj);
}
void TXPropInfo::SetLines(TXObject* obj, const std::vector<std::string>& value) const {
  if (!FSetLines) WrongKind(*this, "string list write");
  FSetLines(obj, value);
}
TXObject* TXPropInfo::GetObject(const TXObject* obj) const {
  if (!FGetObject) WrongKind(*this, "object");
  return FGetObject(obj);
}
void TXPropInfo::SetObject(TXObject* obj, TXObject* value) const {
  if (!FSetObject) WrongKind(*this, "object write");
  FSetObject(obj, value);
}

std::string TXPropInfo::GetText(const TXObject* obj) const {
  switch (Kind) {
    case TXPropKind::Integer:
    case TXPropKind::Int64: {
      int64_t v = GetOrd(obj);
      if (Unsigned) {
        // For Integer, only the low 32 bits are kept: an ordinal of -1 prints as 4294967295. For
        // Int64, the same value prints as 18446744073709551615.
        uint64_t u = Kind == TXPropKind::Int64 ? static_cast<uint64_t>(v) : static_cast<uint64_t>(v) & 0xFFFFFFFFu;
        return std::to_string(u);
      }
      return std::to_string(v);
    }
    case TXPropKind::Boolean:
      return GetOrd(obj) ? "True" : "False";
    case TXPropKind::Enum:
      return EnumType->NameOf(GetOrd(obj));
    case TXPropKind::Set: {
      uint64_t bits = static_cast<uint64_t>(GetOrd(obj));
      std::string r = "[";
      bool first = true;
      // Every bit is visited, and each set bit n is named by NameOf(n). Bits 0b101 with
      // identifiers {a,b,c} give "[a,c]"; a set bit with no identifier prints as its number.
      for (unsigned i = 0; i < 64; ++i) {
        if (!((bits >> i) & 1)) continue;
        if (!first) r += ",";
        r += EnumType->NameOf(i);
        first = false;
      }
      return r + "]";
    }
    case TXPropKind::Double:
      return XFloatToText(GetFloat(obj));
    case TXPropKind::String:
      return GetStr(obj);
    case TXPropKind::StringList:
      return XLinesToText(GetLines(obj));
    case TXPropKind::Object:
    case TXPropKind::Collection:
      return {};
  }
  return {};
}

bool TXPropInfo::SetText(TXObject* obj, std::string_view text) const {
  // Checked before any parsing, so a read-only property answers false instead of reaching a setter
  // that raises.
  if (ReadOnly) return false;
  switch (Kind) {
    case TXPropKind::Integer:
    case TXPropKind::Int64: {
      int64_t v;
      if (!XTextToInt64(text, v)) return false;
      SetOrd(obj, v);
      return true;
    }
    // Any nonzero number counts as true: "2" stores 1 and "0" stores 0.
    case TXPropKind::Boolean: {
      std::string_view t = XTrim(text);
      int64_t v;
      if (XSameText(t, "True"))
        SetOrd(obj, 1);
      else if (XSameText(t, "False"))
        SetOrd(obj, 0);
      else if (XTextToInt64(t, v))
        SetOrd(obj, v != 0);
      else
        return false;
      return true;
    }
    case TXPropKind::Enum: {
      int64_t v = EnumType->ValueOf(text);
      if (v < 0) return false;
      SetOrd(obj, v);
      return true;
    }
    case TXPropKind::Set: {
      std::string_view t = XTrim(text);
      // The brackets are optional: "a, c" and "[a,c]" give the same bits, "[]" gives an empty set,
      // and "[a" is rejected.
      if (!t.empty() && t.front() == '[') {
        if (t.back() != ']') return false;
        t = t.substr(1, t.size() - 2);
      }
      uint64_t bits = 0;
      while (!XTrim(t).empty()) {
        size_t comma = t.find(',');
        std::string_view part = XTrim(t.substr(0, comma));
        int64_t v = EnumType->ValueOf(part);
        // Parts are identifiers or ordinals that ValueOf accepts. The bound of 64 keeps the shift
        // below the width of uint64_t.
        if (v < 0 || v >= 64) return false;
        bits |= uint64_t(1) << v;
        // Without this break, remove_prefix(npos + 1) would remove nothing and the loop would
        // never end; a trailing comma ends the loop through the empty-text test instead.
        if (comma == std::string_view::npos) break;
        t.remove_prefix(comma + 1);
      }
      SetOrd(obj, static_cast<int64_t>(bits));
      return true;
    }
    case TXPropKind::Double: {
      double v;
      if (!XTextToFloat(text, v)) return false;
      SetFloat(obj, v);
      return true;
    }
    case TXPropKind::String:
      SetStr(obj, std::string(text));
      return true;
    case TXPropKind::StringList:
      SetLines(obj, XTextToLines(text));
      return true;
    case TXPropKind::Object:
    case TXPropKind::Collection:
      return false;
  }
  return false;
}

bool TXPropInfo::IsStored(const TXObject* obj) const {
  if (FStoredFn) return FStoredFn(obj);
  return FStored;
}

bool TXPropInfo::IsDefault(const TXObject* obj) const {
  switch (Kind) {
    case TXPropKind::Integer:
    case TXPropKind::Boolean:
    case TXPropKind::Enum:
    case TXPropKind::Set:
      return HasDefault && GetOrd(obj) == Default;
    case TXPropKind::Int64:
      // Int64 compares with Default only when one was given, and with 0 otherwise, whereas Integer
      // and the other ordinal kinds without a default are never default.
      return GetOrd(obj) == (HasDefault ? Default : 0);
    case TXPropKind::Double:
      // Double ignores Default and compares with 0.0 only.
      return GetFloat(obj) == 0.0;
    case TXPropKind::String:
      return GetStr(obj).empty();
    case TXPropKind::StringList:
      return GetLines(obj).empty();
    case TXPropKind::Object:
    case TXPropKind::Collection:
      return GetObject(obj) == nullptr;
  }
  return false;
}

// --- class records ---------------------------------------------------------------------------

TXClass::TXClass(std::string name, const TXClass* parent, TFactory factory)
    : FName(std::move(name)), FParent(parent), FFactory(factory) {
  // Only pointers are copied. They stay valid because FOwnProps is a deque, whose push_back never
  // moves the elements already stored.
  if (parent) FProps = parent->FProps;
}

bool TXClass::InheritsFrom(const TXClass* ancestor) const {
  // Walks the parent chain starting at the class itself; a class with no parent ends the walk.
  for (const TXClass* c = this; c; c = c->FParent)
    if (c == ancestor) return true;
  return false;
}

TXObject* TXClass::Create(TXObject* arg) const { return FFactory ? FFactory(arg) : nullptr; }

const TXPropInfo* TXClass::Props(std::string_view name) const {
  for (const TXPropInfo* p : FProps)
    if (XSameText(p->Name, name)) return p;
  return nullptr;
}

// A name already in the list, inherited or own, has its pointer replaced in place, so it keeps its
// position. Example: a parent with [A,B] and a child declaring "b" then "C" gives [A, child's b,
// C].
TXPropInfo& TXClass::AddProperty(TXPropInfo info) {
  info.Owner = this;
  FOwnProps.push_back(std::move(info));
  TXPropInfo* p = &FOwnProps.back();
  for (const TXPropInfo*& q : FProps)
    if (XSameText(q->Name, p->Name)) {
      q = p;
      return *p;
    }
  FProps.push_back(p);
  return *p;
}

void RegisterClass(const TXClass* cls) {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  // A second record under the same name, ignoring letter case, is ignored: the first one stays in
  // ByName and InOrder.
  auto [it, inserted] = r.ByName.emplace(XLowerCase(cls->Name()), cls);
  if (inserted) r.InOrder.push_back(cls);
}

void XRegisterClasses(std::initializer_list<const TXClass*> classes) {
  for (const TXClass* c : classes) RegisterClass(c);
}

const TXClass* FindClass(std::string_view name) {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  auto it = r.ByName.find(XLowerCase(name));
  return it == r.ByName.end() ? nullptr : it->second;
}

std::vector<const TXClass*> RegisteredClasses() {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  // Returns a copy taken under the lock, so callers can iterate over it while other threads
  // register classes.
  return r.InOrder;
}

// Null when the name is unknown or the class has no factory; arg is passed to the factory
// unchanged.
TXObject* CreateObjectByName(std::string_view className, TXObject* arg) {
  const TXClass* c = FindClass(className);
  return c ? c->Create(arg) : nullptr;
}


}  // namespace XCore
