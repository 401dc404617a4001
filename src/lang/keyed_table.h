// The uninstaller's language table: texts found by string keys, packed as in language_table.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The uninstaller's keyed table: texts found by string keys. Keys other than "LangID" and
// "LangName" are twelve lower-case letters beginning with "y", their values packed as above.
namespace XLumen::Keyed {

// Lookup kind letters that name a list of packed texts; "y" names the plain list.
extern const char kKindLetters[12];  // "y" then "c f h k m n o t u w x"

class TXW {
public:
  // Adds "key=value" lines (the rest of a line after the first "=").
  void LoadText(const std::string& text);
  void Add(const std::string& key, const std::string& value);
  void Clear();
  // kind: "c", "f", "h", "k", "m", "n", "o", "t", "u", "w", "x" (packed) or "y" (plain); any
  // other letter answers empty. The named list is searched first, then every other list.
  std::string Lookup(char kind, const std::string& key) const;
  // The raw value of a key in any list (unpacked values are not unpacked).
  const std::string* FindRaw(const std::string& key) const;
  size_t Count() const;

private:
  static int ListOf(const std::string& key);
  // Sorted by key, letter case ignored.
  std::vector<std::pair<std::string, std::string>> FLists[12];
};

class TXLg {
public:
  TXW Words;
  void LoadWords(const std::string& text) { Words.LoadText(text); }
  std::string Text(char kind, const std::string& key) const { return Words.Lookup(kind, key); }
  // "LangID" in the integer notation ("$" for hexadecimal); -1 when absent or no number.
  int64_t LangID() const;
  std::string LangName() const;
};

// Listeners: a copy of the list is walked; ones unregistered meanwhile are skipped, and one that
// raises is skipped while the walk goes on.
using TXListener = std::function<void()>;
int RegisterListener(TXListener proc, const void* object = nullptr);  // answers an id
void UnregisterListener(int id);
void NotifyListeners();

}  // namespace XLumen::Keyed
