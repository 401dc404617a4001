/*
 * Copies an object's published properties between registry keys and the object. Loading applies
 * each value of a key as a property path and descends into subkeys as child objects or new
 * collection items; saving writes simple properties as strings and then recurses into object
 * properties. SetPropertyPath resolves paths such as "Comp:Prop.List[2].Leaf". The remaining
 * helpers read typed values with defaults and find a file class's open command, splitting it into
 * program and parameters.
 */
#include "lang/registry_settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/publishing.h"

namespace XCore {

using XPlatform::ERegistryError;
using XPlatform::TRegDataType;
using XPlatform::TRegistry;
using XPlatform::TRegRoot;


namespace {

// An empty key stays empty, so joining gives a bare "sub\".
std::string WithSlash(const std::string& key) {
  if (key.empty() || key.back() == '\\') return key;
  return key + "\\";
}

// Integer values are turned into decimal text before being set. Under a collection, every subkey
// adds a new item whatever its name, so loading into a filled collection appends.
bool LoadKey(TXObject* obj, const std::string& key, TRegRoot root) {
  TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) return false;
  for (const std::string& name : reg.GetValueNames()) {
    std::string text;
    try {
      if (reg.GetDataType(name) == TRegDataType::rdInteger)
        text = std::to_string(reg.ReadInteger(name));
      else
        text = reg.ReadString(name);
    } catch (const ERegistryError&) {
      continue;  // a value of another type is skipped
    }
    SetPropertyPath(obj, name, text);
  }
  for (const std::string& sub : reg.GetKeyNames()) {
    const std::string subKey = WithSlash(key) + sub + "\\";
    if (auto* col = dynamic_cast<TXCollection*>(obj)) {
      LoadKey(col->Add(), subKey, root);
    } else if (const TXPropInfo* pi = obj->ClassType()->Props(sub); pi && !pi->IsSimple()) {
      if (TXObject* child = pi->GetObject(obj)) LoadKey(child, subKey, root);
    }
  }
  return true;
}

// Object properties are collected so their subkeys are written after all plain values. Failing to
// open any key ends with false and leaves the keys already written.
bool SaveKey(TXObject* obj, const std::string& key, TRegRoot root) {
  TRegistry reg(root);
  if (!reg.OpenKey(key, true)) return false;
  std::vector<const TXPropInfo*> objects;
  for (const TXPropInfo* pi : obj->ClassType()->Properties()) {
    if (!pi->IsStored(obj)) continue;
    if (!pi->IsSimple()) {
      objects.push_back(pi);
      continue;
    }
    std::string text;
    try {
      text = pi->GetText(obj);
    } catch (const ERegistryError&) {
      throw;
    } catch (...) {
      continue;  // a value that cannot be read is skipped
    }
    reg.WriteString(pi->Name, text);
  }
  for (const TXPropInfo* pi : objects) {
    TXObject* child = pi->GetObject(obj);
    if (!child) continue;
    const std::string subKey = WithSlash(key) + pi->Name;
    // The collection's key is deleted and recreated so items from a longer earlier save disappear;
    // items go to Item0, Item1, and so on.
    if (auto* col = dynamic_cast<TXCollection*>(child)) {
      TRegistry del(root);
      del.DeleteKey("\\" + subKey);
      TRegistry make(root);
      if (!make.OpenKey("\\" + subKey, true)) return false;
      for (int i = 0; i < col->Count(); ++i)
        if (!SaveKey(col->Items(i), subKey + "\\Item" + std::to_string(i) + "\\", root)) return false;
    } else if (!SaveKey(child, subKey + "\\", root)) {
      return false;
    }
  }
  return true;
}

// "Name[3]" -> ("Name", 3, true); an index that is no number counts as 0.
void SplitIndex(const std::string& seg, std::string& name, int& index, bool& hasIndex) {
  size_t open = seg.find('[');
  // Both a '[' and a closing ']' are needed, so "a[b" stays a plain name.
  hasIndex = open != std::string::npos && !seg.empty() && seg.back() == ']';
  if (!hasIndex) {
    name = seg;
    index = 0;
    return;
  }
  name = seg.substr(0, open);
  const std::string num = seg.substr(open + 1, seg.size() - open - 2);
  int64_t v = 0;
  index = XTextToInt64(num, v) && v >= 0 && v <= INT32_MAX ? static_cast<int>(v) : 0;
}


// Expands %NAME% from the environment, keeping unknown names as they are.
std::string ExpandEnvironment(const std::string& s) {
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    size_t open = s.find('%', i);
    size_t close = open == std::string::npos ? std::string::npos : s.find('%', open + 1);
    if (close == std::string::npos) {
      r += s.substr(i);
      break;
    }
    r += s.substr(i, open - i);
    const std::string name = s.substr(open + 1, close - open - 1);
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    if (v) {
      r += v;
      i = close + 1;
    } else {
      r += '%';
      i = open + 1;
    }
  }
  return r.size() > 260 ? r.substr(0, 260) : r;
}

}  // namespace

// The part before ':' names a component found by obj and the rest is resolved on it. Each dotted
// segment must be an object property, optionally indexed into a collection, and the last must be a
// simple property whose SetText takes the text. Any exception gives false.
bool SetPropertyPath(TXObject* obj, const std::string& path, const std::string& text) {
  if (!obj || path.empty()) return false;
  try {
    size_t colon = path.find(':');
    if (colon != std::string::npos) {
      auto* comp = dynamic_cast<TXComponent*>(obj);
      TXComponent* sub = comp ? comp->FindComponent(path.substr(0, colon)) : nullptr;
      return sub && SetPropertyPath(sub, path.substr(colon + 1), text);
    }
    TXObject* cur = obj;
    std::string rest = path;
    size_t dot;
    while ((dot = rest.find('.')) != std::string::npos) {
      std::string name;
      int index;
      bool hasIndex;
      SplitIndex(rest.substr(0, dot), name, index, hasIndex);
      const TXPropInfo* pi = cur->ClassType()->Props(name);
      if (!pi || pi->IsSimple()) return false;
      TXObject* next = pi->GetObject(cur);
      if (!next) return false;
      if (hasIndex) {
        auto* col = dynamic_cast<TXCollection*>(next);
        if (!col || index >= col->Count()) return false;
        next = col->Items(index);
      }
      cur = next;
      rest = rest.substr(dot + 1);
    }
    const TXPropInfo* pi = cur->ClassType()->Props(rest);
    return pi && pi->IsSimple() && pi->SetText(cur, text);
  } catch (...) {
    return false;
  }
}

bool LoadObjectFromRegistry(TXObject* obj, const std::string& key, TRegRoot root) {
  if (!obj) return false;
  try {
    return LoadKey(obj, key, root);
  } catch (...) {
    return false;
  }
}

bool SaveObjectToRegistry(TXObject* obj, const std::string& key, TRegRoot root) {
  if (!obj) return false;
  try {
    return SaveKey(obj, key, root);
  } catch (...) {
    return false;
  }
}

// Any value that is not an integer, and any step that throws, gives def.
int32_t ReadIntegerDefault(const TRegistry& reg, const std::string& name, int32_t def) {
  try {
    if (reg.GetDataType(name) != TRegDataType::rdInteger) return def;
    return reg.ReadInteger(name);
  } catch (...) {
    return def;
  }
}

std::string ReadStringDefault(const TRegistry& reg, const std::string& name, const std::string& def) {
  try {
    const TRegDataType t = reg.GetDataType(name);
    if (t != TRegDataType::rdString && t != TRegDataType::rdExpandString) return def;
    return reg.ReadString(name);
  } catch (...) {
    return def;
  }
}

// The program ends after the extension that appears furthest right in the upper-cased command.
// Example: "\"C:\P\app.exe\" \"%1\" /x" gives the program C:\P\app.exe and the parameters "/x"
// once the quotes and the %1 token are removed and the result is trimmed.
void SplitOpenCommand(const std::string& command, std::string& program, std::string& parameters) {
  const std::string up = XUpperCase(command);
  size_t end = std::string::npos;
  for (const char* ext : {".EXE", ".BAT", ".COM"}) {
    size_t p = up.rfind(ext);
    if (p != std::string::npos && (end == std::string::npos || p + 4 > end)) end = p + 4;
  }
  std::string rest;
  if (end != std::string::npos) {
    program = command.substr(0, end);
    rest = command.substr(end);
  } else {
    // A Linux command without such an extension: the program is the first word (quoted or not).
    std::string c(XTrimControls(command));
    size_t stop;
    if (!c.empty() && c[0] == '"') {
      stop = c.find('"', 1);
      stop = stop == std::string::npos ? c.size() : stop + 1;
    } else {
      stop = c.find(' ');
      if (stop == std::string::npos) stop = c.size();
    }
    program = c.substr(0, stop);
    rest = c.substr(stop);
    if (program.size() > 1 && program[0] == '"' && program.back() == '"') program.pop_back();
  }
  if (!program.empty() && program[0] == '"') program.erase(0, 1);
  program = ExpandEnvironment(program);

  rest.erase(std::remove(rest.begin(), rest.end(), '"'), rest.end());
  std::string params;
  size_t i = 0;
  while (i < rest.size()) {
    // A token starting with '%' is dropped up to the next space.
    if (rest[i] == '%') {
      while (i < rest.size() && rest[i] != ' ') ++i;
      continue;
    }
    params += rest[i++];
  }
  parameters = std::string(XTrimControls(params));
}

// Software\Classes of the current user is tried before the classes root; the first key that opens
// with a nonempty default value wins. Both outputs are cleared, so they are empty on false.
bool FindOpenCommand(const std::string& extensionClass, std::string& program, std::string& parameters) {
  program.clear();
  parameters.clear();
  const std::string sub = "\\" + extensionClass + "\\shell\\open\\command";
  struct Place {
    TRegRoot Root;
    std::string Prefix;
  } places[] = {{TRegRoot::CurrentUser, "\\Software\\Classes"}, {TRegRoot::ClassesRoot, ""}};
  for (const auto& place : places) {
    TRegistry reg(place.Root);
    if (!reg.OpenKeyReadOnly(place.Prefix + sub)) continue;
    const std::string command = ReadStringDefault(reg, "", "");
    if (command.empty()) continue;
    SplitOpenCommand(command, program, parameters);
    return true;
  }
  return false;
}

}  // namespace XCore
