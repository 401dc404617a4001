/*
 * Implements the object model's runtime: case-insensitive ASCII text helpers and number
 * conversions, typed and text access to published property records, class records and a
 * process-wide name registry, property-path lookup, and the lifetime rules of the managed,
 * persistent, component and collection bases. Property access starts with a class record's Props
 * lookup, which yields a TXPropInfo. Its GetText/SetText convert between text and whichever
 * accessor functions the publisher filled for that kind. Components keep two-way owner and
 * free-notification links that destruction unwinds before memory goes. Collections and their items
 * keep FItems and each item's FCollection in step only through InsertItem and RemoveItem.
 */
#include "core/classes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

namespace XCore {

namespace {

// Strips only spaces and tabs, not CR or LF; an all-blank view becomes empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// ByName serves lookups and InOrder keeps registration order for RegisteredClasses. Both always
// change together under Lock.
struct ClassRegistry {
  std::mutex Lock;
  std::map<std::string, const TXClass*> ByName;  // lower-case name
  std::vector<const TXClass*> InOrder;
};

ClassRegistry& Registry() {
  static ClassRegistry* r = new ClassRegistry;  // never destroyed: records outlive static teardown
  return *r;
}

// Builds messages such as "Property Sort (Enum) has no float access". Being noreturn lets each
// accessor below call the stored function right after the check.
[[noreturn]] void WrongKind(const TXPropInfo& p, const char* access) {
  throw EInvalidOperation("Property " + p.Name + " (" + XPropKindName(p.Kind) + ") has no " + access + " access");
}

}  // namespace

// --- enum types ------------------------------------------------------------------------------

int64_t TXEnumType::ValueOf(std::string_view text) const {
  // Identifiers are tried first, then a number in range. With names {"skName","skSize","skDate"},
  // "SKSIZE" gives 1, " 2 " gives 2, "$1" gives 1 (hex through XTextToInt64), and "3" gives -1.
  text = Trim(text);
  for (size_t i = 0; i < Names.size(); ++i)
    if (XSameText(Names[i], text)) return static_cast<int64_t>(i);
  int64_t v;
  if (XTextToInt64(text, v) && v >= 0 && v < static_cast<int64_t>(Names.size())) return v;
  return -1;
}

std::string TXEnumType::NameOf(int64_t value) const {
  // With three names, 5 gives "5" and -1 gives "-1", so text for an unknown ordinal still reads as
  // a number.
  if (value >= 0 && value < static_cast<int64_t>(Names.size())) return Names[static_cast<size_t>(value)];
  return std::to_string(value);
}

// --- text helpers ----------------------------------------------------------------------------

bool XSameText(std::string_view a, std::string_view b) {
  // Only A–Z are folded, so bytes from 0x80 must match exactly.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::string XLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string XUpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

// NaN and infinities get fixed upper-case tokens that XTextToFloat reads back. Every other value
// goes through to_chars without a format, which gives the shortest text that round-trips.
std::string XFloatToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // "1e+20" -> "1E20", like the platform's general float form.
  auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    // The exponent's sign is kept when negative; only a '+' is dropped.
    if (!exp.empty() && exp[0] == '+') exp.erase(0, 1);
    s = mant + "E" + exp;
  }
  return s;
}

bool XTextToFloat(std::string_view s, double& v) {
  s = Trim(s);
  if (s.empty()) return false;
  if (XSameText(s, "NAN")) { v = NAN; return true; }
  if (XSameText(s, "INF")) { v = INFINITY; return true; }
  if (XSameText(s, "-INF")) { v = -INFINITY; return true; }
  // from_chars rejects a leading '+', so it is removed here. Because the whole text must be
  // consumed, "1.5x" fails.
  if (s.front() == '+') s.remove_prefix(1);
  double d;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  v = d;
  return true;
}

// The sign comes before the hex prefix, so "-$FF" gives -255. "0x" alone is not taken as a prefix
// (the size must exceed 2), so from_chars stops after "0" and the text fails.
bool XTextToInt64(std::string_view s, int64_t& v) {
  s = Trim(s);
  if (s.empty()) return false;
  bool neg = false;
  if (s.front() == '-' || s.front() == '+') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t u;
  auto r = std::from_chars(s.data(), s.data() + s.size(), u, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (neg) {
    // The magnitude may reach 2^63, so "-9223372036854775808" passes: 0 - u wraps to INT64_MIN.
    if (u > uint64_t(INT64_MAX) + 1) return false;
    v = static_cast<int64_t>(0 - u);
  } else {
    v = static_cast<int64_t>(u);  // values above INT64_MAX wrap (unsigned 64-bit fields)
  }
  return true;
}

// Has no trailing CR LF; an empty list gives "".
std::string XLinesToText(const std::vector<std::string>& lines) {
  std::string r;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) r += "\r\n";
    r += lines[i];
  }
  return r;
}

// "a\r\n\nb" gives {"a","","b"}, and a final terminator adds no empty line. Empty text gives no
// lines, so {""} written with XLinesToText reads back as {}.
std::vector<std::string> XTextToLines(std::string_view text) {
  std::vector<std::string> r;
  if (text.empty()) return r;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      r.emplace_back(text.substr(start, i - start));
      // A CR directly followed by LF is one line end, not two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) r.emplace_back(text.substr(start));
  return r;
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

// TXPublisher fills only the accessors of a property's kind, and setters only when it has one. So
// these checks raise both for the wrong kind and for writes to a read-only property.
int64_t TXPropInfo::GetOrd(const TXObject* obj) const {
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
        // An Integer is masked to 32 bits and prints as 0..4294967295. An unsigned Int64 arrives
        // through int64_t, so a field holding 2^64-1 comes in as -1 and prints as
        // 18446744073709551615.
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
      // With names {a,b,c}, bits 0b101 give "[a,c]". A set bit with no identifier prints as its
      // ordinal, e.g. bit 5 gives "5".
      uint64_t bits = static_cast<uint64_t>(GetOrd(obj));
      std::string r = "[";
      bool first = true;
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
  // Checked before any parsing, so a read-only property rejects even valid text.
  if (ReadOnly) return false;
  switch (Kind) {
    case TXPropKind::Integer:
    case TXPropKind::Int64: {
      int64_t v;
      if (!XTextToInt64(text, v)) return false;
      SetOrd(obj, v);
      return true;
    }
    case TXPropKind::Boolean: {
      // Accepts True/False in any case, or any integer read as nonzero. "$10" and "-1" both store
      // 1.
      std::string_view t = Trim(text);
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
      // Brackets are optional, but an opening one needs a closing one. "[]" and "" give the empty
      // set, and "a, c" gives bits 0b101.
      std::string_view t = Trim(text);
      if (!t.empty() && t.front() == '[') {
        if (t.back() != ']') return false;
        t = t.substr(1, t.size() - 2);
      }
      uint64_t bits = 0;
      // Bits are gathered first and stored once at the end, so one unknown element leaves the
      // property unchanged. A trailing comma ends the loop, but an empty element between commas
      // fails.
      while (!Trim(t).empty()) {
        size_t comma = t.find(',');
        std::string_view part = Trim(t.substr(0, comma));
        int64_t v = EnumType->ValueOf(part);
        // Ordinals of 64 or more have no bit in the 64-bit set.
        if (v < 0 || v >= 64) return false;
        bits |= uint64_t(1) << v;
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
      // Stored verbatim, without trimming, unlike every other kind.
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
  // A predicate, when set, overrides the constant flag. TXPropBuilder::Stored(bool) clears the
  // predicate.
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
      return GetOrd(obj) == (HasDefault ? Default : 0);
    case TXPropKind::Double:
      // An exact comparison: -0.0 also counts as default, and NaN never does.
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
  // The copied entries point into the parent's FOwnProps. XDefineClass fetches the parent's
  // finished record first, so the parent's list is complete at this point.
  if (parent) FProps = parent->FProps;
}

bool TXClass::InheritsFrom(const TXClass* ancestor) const {
  // Includes the class itself. A null ancestor ends the walk without a match and gives false.
  for (const TXClass* c = this; c; c = c->FParent)
    if (c == ancestor) return true;
  return false;
}

TXObject* TXClass::Create(TXObject* arg) const { return FFactory ? FFactory(arg) : nullptr; }

// A linear scan for the first match. AddProperty keeps names unique (ignoring case), so there is
// at most one match.
const TXPropInfo* TXClass::Props(std::string_view name) const {
  for (const TXPropInfo* p : FProps)
    if (XSameText(p->Name, name)) return p;
  return nullptr;
}

// FOwnProps is a deque, so pointers to earlier entries stay valid as more are appended. If a
// parent lists [Name, Tag] and a child adds Tag then Color, the child gets [Name, Tag(child's),
// Color].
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
  // emplace never overwrites: a later record with the same name in any letter case is ignored and
  // the first one stays findable.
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
  // Returns a copy taken under the lock, so callers can iterate while other threads register.
  return r.InOrder;
}

TXObject* CreateObjectByName(std::string_view className, TXObject* arg) {
  const TXClass* c = FindClass(className);
  return c ? c->Create(arg) : nullptr;
}

// "Panel:Font.Size" finds the owned component Panel, walks into its Font object, and ends with
// Size as prop. "Items[2].Caption" walks into item 2 of the Items collection. After a false
// answer, obj and prop may hold values from partway along the path.
bool XResolvePropPath(TXObject* root, std::string_view path, TXObject*& obj, const TXPropInfo*& prop) {
  obj = root;
  prop = nullptr;
  if (!root || path.empty()) return false;
  size_t colon = path.find(':');
  if (colon != std::string_view::npos) {
    // Only the text before the first colon names a component, and only a component root can have
    // one.
    auto* comp = dynamic_cast<TXComponent*>(obj);
    TXComponent* sub = comp ? comp->FindComponent(path.substr(0, colon)) : nullptr;
    if (!sub) return false;
    obj = sub;
    path.remove_prefix(colon + 1);
  }
  while (true) {
    size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    std::string_view index;
    size_t br = part.find('[');
    if (br != std::string_view::npos) {
      // The bracket must close the part, so "Items[2]x" fails.
      if (part.back() != ']') return false;
      index = part.substr(br + 1, part.size() - br - 2);
      part = part.substr(0, br);
    }
    prop = obj->ClassType()->Props(part);
    if (!prop) return false;
    bool last = dot == std::string_view::npos;
    if (br != std::string_view::npos) {
      // A non-numeric index falls back to 0 and is then range-checked, so any index into an empty
      // collection fails.
      auto* coll = prop->IsSimple() ? nullptr : dynamic_cast<TXCollection*>(prop->GetObject(obj));
      int64_t i = 0;
      if (!coll || !XTextToInt64(index, i)) i = 0;
      if (!coll || i < 0 || i >= coll->Count()) return false;
      obj = coll->Items(static_cast<int>(i));
      prop = nullptr;
      if (last) return true;
    } else if (last) {
      return true;
    } else {
      if (prop->IsSimple()) return false;
      TXObject* next = prop->GetObject(obj);
      if (!next) return false;
      obj = next;
      prop = nullptr;
    }
    // Safe: a part with no following dot has already returned above.
    path.remove_prefix(dot + 1);
  }
}

std::string GetPropText(const TXObject* obj, std::string_view name) {
  const TXPropInfo* p = obj ? obj->ClassType()->Props(name) : nullptr;
  return p ? p->GetText(obj) : std::string();
}

bool SetPropText(TXObject* obj, std::string_view name, std::string_view text) {
  const TXPropInfo* p = obj ? obj->ClassType()->Props(name) : nullptr;
  return p && p->SetText(obj, text);
}

// --- TXObject --------------------------------------------------------------------------------

const TXClass* TXObject::StaticClass() {
  // Built by hand because the root has no parent and no factory; X_REGISTER_CLASS would need
  // XInherited.
  static const TXClass* rec = [] {
    auto* c = new TXClass("TXObject", nullptr, nullptr);
    RegisterClass(c);
    return c;
  }();
  return rec;
}
// Forces registration during static initialisation, so FindClass("TXObject") works before any use.
[[maybe_unused]] static const TXClass* const xRegistered_TXObject = TXObject::StaticClass();

const std::string& TXObject::ClassName() const { return ClassType()->Name(); }

bool TXObject::InheritsFrom(const TXClass* cls) const { return ClassType()->InheritsFrom(cls); }

void TXObject::Free() {
  // When BeforeDestruction raises, delete is skipped and the object stays alive.
  BeforeDestruction();
  delete this;
}

X_REGISTER_CLASS(TXInitializableObject)

void TXInitializableObject::AfterConstruction() {
  TXObject::AfterConstruction();
  // Setup always runs after the whole Initialize chain has finished.
  Setup();
}

// --- managed bases ---------------------------------------------------------------------------

void TXRefCount::CheckDestroy() {
  // Mode 0 skips the check. Through XRef, a counted object arrives here at count 0 from _Release.
  // State becomes msDestroying only when the check passes.
  if (CountMode != cmNotCounted && RefCount.load() != 0) throw EInvalidOperation("Interface Destruction Error");
  State = msDestroying;
}

X_REGISTER_CLASS(TXManagedObject)

int32_t TXManagedObject::_Release() {
  int32_t r = FRef.Release();
  // Frees at exactly 0. Mode 0 answers -1 and so never frees itself.
  if (r == 0) Free();
  return r;
}

void TXManagedObject::AfterConstruction() {
  TXObject::AfterConstruction();
  // Drops the count of 1 held since construction. While that extra count is held, an
  // AddRef/Release pair inside Initialize goes 2→1 instead of reaching 0 and freeing the
  // half-built object.
  FRef.Constructed();
}

void TXManagedObject::BeforeDestruction() {
  FRef.CheckDestroy();
  TXObject::BeforeDestruction();
}

// --- persistent bases ------------------------------------------------------------------------

X_REGISTER_CLASS(TXPersistent)

void TXPersistent::Assign(TXPersistent* source) {
  // A keep-name assignment does not get pfAssigning. The guard below clears both marks even when
  // AssignFrom or AssignTo raises.
  if (!(Flags & pfKeepName)) Flags |= pfAssigning;
  struct Clear {
    uint8_t& f;
    ~Clear() { f &= static_cast<uint8_t>(~(pfAssigning | pfKeepName)); }
  } clear{Flags};
  // The default AssignFrom answers true, so AssignTo is reached only when an override declines.
  // With a null source, the fallback is skipped.
  if (!AssignFrom(source) && source) source->AssignTo(this);
}

void TXPersistent::AssignTo(TXPersistent* dest) {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + (dest ? dest->ClassName() : std::string("nil")));
}

void TXPersistent::AfterConstruction() {
  // Calls Initialize directly instead of the inherited step, then Reset. pfConstructing stays set
  // until both have run.
  Initialize();
  Reset();
  Flags &= static_cast<uint8_t>(~pfConstructing);
}

void TXPersistent::BeforeDestruction() {
  Flags |= pfDestroying;
  TXObject::BeforeDestruction();
}

X_REGISTER_CLASS(TXManagedPersistent)

int32_t TXManagedPersistent::_Release() {
  int32_t r = FRef.Release();
  if (r == 0) Free();
  return r;
}

void TXManagedPersistent::AssignInterface(IXInterface* source) {
  // If AssignFromInterface declines and the object behind the interface is not persistent, nothing
  // is assigned and nothing is raised.
  if (AssignFromInterface(source)) return;
  if (auto* p = dynamic_cast<TXPersistent*>(source)) Assign(p);
}

void TXManagedPersistent::AfterConstruction() {
  TXPersistent::AfterConstruction();
  FRef.Constructed();
}

void TXManagedPersistent::BeforeDestruction() {
  FRef.CheckDestroy();
  TXPersistent::BeforeDestruction();
}

X_PUBLISHED(TXNamedPersistent) {
  p.Prop("Name", &TXNamedPersistent::GetName, &TXNamedPersistent::SetName);
}

bool TXNamedPersistent::AssignFrom(TXPersistent* source) {
  // Always answers true, so Assign never falls back to the source's AssignTo for this class.
  if (!(Flags & pfKeepName)) {
    if (auto* n = dynamic_cast<TXNamedPersistent*>(source))
      FName = n->FName;
    else if (auto* i = dynamic_cast<IXNameable*>(source))
      FName = i->GetName();
  }
  return true;
}

void TXNamedPersistent::AssignNoName(TXPersistent* source) {
  // Relies on Assign's guard to clear pfKeepName again.
  Flags |= pfKeepName;
  Assign(source);
}

void TXNamedPersistent::AssignInterfaceNoName(IXInterface* source) {
  Flags |= pfKeepName;
  // AssignInterface can finish in AssignFromInterface without passing through Assign's guard, so
  // both marks are cleared here on every path.
  try {
    AssignInterface(source);
  } catch (...) {
    Flags &= static_cast<uint8_t>(~(pfAssigning | pfKeepName));
    throw;
  }
  Flags &= static_cast<uint8_t>(~(pfAssigning | pfKeepName));
}

// --- components ------------------------------------------------------------------------------

X_PUBLISHED(TXComponent) {
  // Not stored: the filers write the name in the object header instead.
  p.Prop("Name", &TXComponent::Name, &TXComponent::SetName).Stored(false);
}

TXComponent::TXComponent(TXComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

// Notifications go first while members are intact, then the owner link, then the owned components.
// After Free, BeforeDestruction has already emptied FFreeNotifies, so the second send does
// nothing.
TXComponent::~TXComponent() {
  ComponentState |= csDestroying;
  SendFreeNotifications();  // when deleted without Free
  if (FOwner) FOwner->RemoveComponent(this);
  DestroyComponents();
}

// Everyone who asked hears of the end while this object is still whole.
void TXComponent::SendFreeNotifications() {
  // Each entry is popped, and its back-link removed, before Notification runs. A handler that
  // frees or unlinks components therefore never reaches this object again, and the loop re-checks
  // for emptiness each time.
  while (!FFreeNotifies.empty()) {
    TXComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& back = c->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    c->Notification(this, TXOperation::opRemove);
  }
}

void TXComponent::BeforeDestruction() {
  ComponentState |= csDestroying;
  SendFreeNotifications();
  TXPersistent::BeforeDestruction();
}

TXComponent* TXComponent::FindComponent(std::string_view name) const {
  // An empty name never matches, so unnamed components cannot be found by name.
  if (name.empty()) return nullptr;
  for (TXComponent* c : FComponents)
    if (XSameText(c->FName, name)) return c;
  return nullptr;
}

void TXComponent::InsertComponent(TXComponent* c) {
  // A move between owners sends opRemove to the old owner (through RemoveComponent) and opInsert
  // to the new one.
  if (!c || c->FOwner == this) return;
  if (c->FOwner) c->FOwner->RemoveComponent(c);
  FComponents.push_back(c);
  c->FOwner = this;
  Notification(c, TXOperation::opInsert);
}

void TXComponent::RemoveComponent(TXComponent* c) {
  auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it == FComponents.end()) return;
  FComponents.erase(it);
  // Notified before FOwner is cleared, so the handler still sees the link.
  Notification(c, TXOperation::opRemove);
  c->FOwner = nullptr;
}

void TXComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TXComponent* c = FComponents.back();
    // Detached before Free, so the child's destructor finds no owner and does not call back here.
    // A child whose Free raises is already off the list, so the loop still ends.
    RemoveComponent(c);
    try {
      c->Free();
    } catch (...) {
      // A component refused to go (counted interface still held): it is leaked, like the platform.
    }
  }
}

void TXComponent::FreeNotification(TXComponent* c) {
  // Links are symmetric: whichever side goes first notifies the other. Null, self and repeated
  // requests are ignored.
  if (!c || c == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), c) == FFreeNotifies.end()) FFreeNotifies.push_back(c);
  if (std::find(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this) == c->FFreeNotifies.end())
    c->FFreeNotifies.push_back(this);
}

void TXComponent::RemoveFreeNotification(TXComponent* c) {
  if (!c) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), c), FFreeNotifies.end());
  c->FFreeNotifies.erase(std::remove(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this), c->FFreeNotifies.end());
}

// --- collections -----------------------------------------------------------------------------

X_REGISTER_CLASS(TXCollectionItem)

TXCollectionItem::TXCollectionItem(TXCollection* collection) { SetCollection(collection); }

TXCollectionItem::~TXCollectionItem() {
  // Detaching sends cnExtracting and Changed to the collection while this item still exists.
  if (FCollection) FCollection->RemoveItem(this);
}

void TXCollectionItem::SetCollection(TXCollection* c) {
  // InsertItem sets FCollection and gives the item a fresh ID; RemoveItem clears it. Moving to
  // another collection therefore changes the ID.
  if (c == FCollection) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (c) c->InsertItem(this);
}

int TXCollectionItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

void TXCollectionItem::SetIndex(int i) {
  if (!FCollection) return;
  auto& v = FCollection->FItems;
  int cur = Index();
  // Clamped into range: with 3 items, SetIndex(10) moves the item to 2 and SetIndex(-4) to 0. A
  // move reports the whole collection changed.
  if (i < 0) i = 0;
  if (i >= static_cast<int>(v.size())) i = static_cast<int>(v.size()) - 1;
  if (cur < 0 || i == cur) return;
  v.erase(v.begin() + cur);
  v.insert(v.begin() + i, this);
  Changed(true);
}

TXPersistent* TXCollectionItem::GetOwner() const { return FCollection; }

std::string TXCollectionItem::GetNamePath() const {
  if (!FCollection) return ClassName();
  // With a collection whose owner's path is "Form1", item 2 gives "Form1[2]".
  return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TXCollectionItem::Changed(bool allItems) {
  // Suppressed while the collection is inside BeginUpdate/EndUpdate.
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(allItems ? nullptr : this);
}

X_REGISTER_CLASS(TXCollection)

TXCollection::TXCollection(const TXClass* itemClass, TXPersistent* owner) : FItemClass(itemClass), FOwner(owner) {}

TXCollection::~TXCollection() {
  // On a failed Free, RemoveItem detaches the item so the loop still ends. That item is not
  // deleted here.
  FUpdateCount = 1;  // no Update hooks while going away
  while (!FItems.empty()) {
    TXCollectionItem* it = FItems.back();
    try {
      it->Free();
    } catch (...) {
      RemoveItem(it);
    }
  }
}

TXCollectionItem* TXCollection::Add() {
  // The factory gets this collection as its argument, and an item's constructor normally inserts
  // itself. SetCollection below covers one that did not. A created object that is not an item is
  // freed before raising.
  TXObject* o = FItemClass ? FItemClass->Create(this) : nullptr;
  auto* item = dynamic_cast<TXCollectionItem*>(o);
  if (!item) {
    XFree(o);
    throw EInvalidOperation("Collection item class cannot be created");
  }
  if (item->FCollection != this) item->SetCollection(this);
  return item;
}

TXCollectionItem* TXCollection::Insert(int index) {
  // The item is appended and then moved, so Changed runs for both steps.
  TXCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

// Items uses at(), so a bad index raises std::out_of_range. Otherwise the item's destructor
// removes it from FItems.
void TXCollection::Delete(int index) { Items(index)->Free(); }

void TXCollection::Clear() {
  if (FItems.empty()) return;
  // Brackets the frees so Update runs once at the end instead of once per item.
  BeginUpdate();
  try {
    while (!FItems.empty()) FItems.back()->Free();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TXCollectionItem* TXCollection::FindItemID(int id) const {
  // IDs come from FNextID, which only grows, so an ID is never handed out twice within one
  // collection.
  for (TXCollectionItem* it : FItems)
    if (it->FID == id) return it;
  return nullptr;
}

int TXCollection::IndexOf(const TXCollectionItem* item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

void TXCollection::Exchange(int i, int j) {
  // at() raises before anything is swapped.
  std::swap(FItems.at(i), FItems.at(j));
  Changed();
}

void TXCollection::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TXCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

bool TXCollection::AssignFrom(TXPersistent* source) {
  auto* src = dynamic_cast<TXCollection*>(source);
  if (!src) return false;
  // The outer bracket keeps Clear's own EndUpdate from reaching zero, so Update runs once after
  // all items are copied.
  BeginUpdate();
  try {
    Clear();
    for (TXCollectionItem* it : src->FItems) Add()->Assign(it);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return true;
}

std::string TXCollection::GetNamePath() const {
  if (FOwner) return FOwner->GetNamePath();
  return ClassName();
}

void TXCollection::InsertItem(TXCollectionItem* item) {
  FItems.push_back(item);
  // FCollection and the ID are set before cnAdded, so Notify handlers see a fully attached item.
  item->FCollection = this;
  item->FID = FNextID++;
  Notify(item, TXCollectionNotification::cnAdded);
  Changed();
}

void TXCollection::RemoveItem(TXCollectionItem* item) {
  // Sent while the item is still in FItems and still points here. An item not found in the list is
  // still detached.
  Notify(item, TXCollectionNotification::cnExtracting);
  auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it != FItems.end()) FItems.erase(it);
  item->FCollection = nullptr;
  Changed();
}

}  // namespace XCore
