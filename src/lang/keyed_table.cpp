/*
 * Implements the uninstaller's keyed text table and a listener registry. TXW keeps twelve lists,
 * one per kind letter, each sorted by lower-cased key so lookups can binary search. A key goes
 * into the list named by its second letter when it starts with "y", and into list 0 otherwise.
 * Lookup tries the requested kind's list and then the others in order, unpacking values found
 * outside list 0. Listeners live in a never-freed vector, and NotifyListeners walks a copy of it.
 */
#include "lang/keyed_table.h"

#include <algorithm>
#include <cctype>

#include "core/text_helpers.h"
#include "lang/language_table.h"

namespace XLumen::Keyed {

using XCore::XLowerCase;

const char kKindLetters[12] = {'y', 'c', 'f', 'h', 'k', 'm', 'n', 'o', 't', 'u', 'w', 'x'};

namespace {
int KindIndex(char kind) {
  for (int i = 0; i < 12; ++i)
    if (kKindLetters[i] == kind) return i;
  return -1;
}
}  // namespace

int TXW::ListOf(const std::string& key) {
  // Example: a key starting "yc" goes to list 1; "yy", an unknown second letter, or any key not
  // starting with "y" goes to list 0, the plain list.
  if (key.size() < 2 || std::tolower(static_cast<unsigned char>(key[0])) != 'y') return 0;
  int i = KindIndex(static_cast<char>(std::tolower(static_cast<unsigned char>(key[1]))));
  return i > 0 ? i : 0;
}

void TXW::Add(const std::string& key, const std::string& value) {
  auto& list = FLists[ListOf(key)];
  std::string lk = XLowerCase(key);
  // upper_bound inserts after equal keys, so duplicates keep their load order and a lookup finds
  // the first one loaded.
  auto pos = std::upper_bound(list.begin(), list.end(), lk,
                              [](const std::string& k, const auto& e) { return k < XLowerCase(e.first); });
  list.insert(pos, {key, value});
}

void TXW::LoadText(const std::string& text) {
  for (const std::string& line : XCore::XTextToLines(text)) {
    size_t eq = line.find('=');
    // Lines with no "=" or starting with it are skipped.
    if (eq == std::string::npos || eq == 0) continue;
    Add(line.substr(0, eq), line.substr(eq + 1));
  }
}

void TXW::Clear() {
  for (auto& l : FLists) l.clear();
}

size_t TXW::Count() const {
  size_t n = 0;
  for (auto& l : FLists) n += l.size();
  return n;
}

const std::string* TXW::FindRaw(const std::string& key) const {
  std::string lk = XLowerCase(key);
  for (auto& list : FLists) {
    // Lists are searched in index order; the first list holding the key wins.
    auto it = std::lower_bound(list.begin(), list.end(), lk,
                               [](const auto& e, const std::string& k) { return XLowerCase(e.first) < k; });
    if (it != list.end() && XLowerCase(it->first) == lk) return &it->second;
  }
  return nullptr;
}

std::string TXW::Lookup(char kind, const std::string& key) const {
  int first = KindIndex(kind);
  if (first < 0) return {};
  std::string lk = XLowerCase(key);
  auto search = [&](int li) -> const std::string* {
    const auto& list = FLists[li];
    auto it = std::lower_bound(list.begin(), list.end(), lk,
                               [](const auto& e, const std::string& k) { return XLowerCase(e.first) < k; });
    if (it != list.end() && XLowerCase(it->first) == lk) return &it->second;
    return nullptr;
  };
  // Step -1 searches the named list, then steps 0 to 11 cover every other list. Example: kind 'f'
  // searches list 2, then 0, 1, 3 and so on up to 11.
  for (int step = -1; step < 12; ++step) {
    int li = step < 0 ? first : step;
    if (step >= 0 && li == first) continue;
    // Only list 0 holds plain values; a value from any other list is unpacked before #13#10 is
    // turned into CR LF.
    if (const std::string* v = search(li)) return ExpandLineBreaks(li == 0 ? *v : UnpackText(*v));
  }
  return {};
}

int64_t TXLg::LangID() const {
  const std::string* v = Words.FindRaw("LangID");
  int64_t n = 0;
  // A missing key and a text XTextToInt64 rejects both give -1.
  if (!v || !XCore::XTextToInt64(*v, n)) return -1;
  return n;
}

std::string TXLg::LangName() const {
  const std::string* v = Words.FindRaw("LangName");
  return v ? *v : std::string();
}

namespace {
struct Listener {
  int Id;
  const void* Object;
  TXListener Proc;
};
std::vector<Listener>& Listeners() {
  static auto* v = new std::vector<Listener>;
  return *v;
}
int gNextId = 1;
}  // namespace

int RegisterListener(TXListener proc, const void* object) {
  // Ids count up from 1 and are not reused.
  int id = gNextId++;
  Listeners().push_back({id, object, std::move(proc)});
  return id;
}

void UnregisterListener(int id) {
  auto& v = Listeners();
  v.erase(std::remove_if(v.begin(), v.end(), [id](const Listener& l) { return l.Id == id; }), v.end());
}

void NotifyListeners() {
  std::vector<Listener> copy = Listeners();
  for (const Listener& l : copy) {
    // Checked against the live list, so a listener unregistered by an earlier one during this walk
    // is not called.
    bool still = std::any_of(Listeners().begin(), Listeners().end(), [&](const Listener& x) { return x.Id == l.Id; });
    if (!still || !l.Proc) continue;
    try {
      l.Proc();
    } catch (...) {
      // Skipped; the walk goes on.
    }
  }
}

}  // namespace XLumen::Keyed
