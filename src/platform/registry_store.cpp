/*
 * Keeps each root as an in-memory tree of TNode keys holding TValue entries, parsed from and
 * written back to one text file per root. Reads go through Load, which uses this thread's open
 * update of the root or else parses the file under a shared lock. Changes go through Modify, which
 * either edits that update's tree and marks it dirty, or parses, changes and saves the file under
 * an exclusive lock. Update states form a thread-local chain, innermost first, so a second update
 * of the same root joins the first. TRegistry holds only the root, the open key's path and two
 * flags, and resolves relative paths against that path.
 */
#include "platform/registry_store.h"

#include "platform/replaced_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace XPlatform {

namespace {

// ----- the tree ---------------------------------------------------------------------------------

struct TValue {
  // An empty name stands for the key's default value, written as "@".
  std::string Name;
  TRegDataType Type = TRegDataType::rdString;
  std::string Data;  // text, raw bytes, or lines joined by '\0'
  // Holds the value of rdInteger and rdInt64 entries; Data stays empty for those.
  int64_t Number = 0;
};

// Converts through unsigned char so bytes above 0x7F never reach toupper as negative arguments.
std::string Upper(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// The size check rejects most mismatches before any copies are made; the rest compare byte by byte
// without case, so "Count" matches "COUNT".
bool SameName(const std::string& a, const std::string& b) { return a.size() == b.size() && Upper(a) == Upper(b); }

struct TNode {
  std::string Name;
  std::vector<TValue> Values;
  std::vector<std::unique_ptr<TNode>> Keys;  // kept in Upper(Name) order

  TNode* Find(const std::string& name) const {
    for (auto& k : Keys)
      if (SameName(k->Name, name)) return k.get();
    return nullptr;
  }
  // An existing key of the same name is returned as it is, so adding "software" under "Software"
  // keeps the first spelling.
  TNode* Add(const std::string& name) {
    if (TNode* n = Find(name)) return n;
    auto node = std::make_unique<TNode>();
    node->Name = name;
    const std::string up = Upper(name);
    // Inserts before the first key whose upper-cased name sorts after the new one; "Item2" goes
    // between "Item10" and "Item3", since "ITEM10" < "ITEM2" < "ITEM3".
    auto pos = std::find_if(Keys.begin(), Keys.end(), [&](const auto& k) { return Upper(k->Name) > up; });
    return Keys.insert(pos, std::move(node))->get();
  }
  // Erasing the unique_ptr destroys the whole subtree below the key.
  bool Remove(const std::string& name) {
    auto it = std::find_if(Keys.begin(), Keys.end(), [&](const auto& k) { return SameName(k->Name, name); });
    if (it == Keys.end()) return false;
    Keys.erase(it);
    return true;
  }
  // The pointer goes into Values and is invalidated by any later push_back or erase on that
  // vector.
  TValue* FindValue(const std::string& name) {
    for (auto& v : Values)
      if (SameName(v.Name, name)) return &v;
    return nullptr;
  }
};

// Both separators split; empty parts are dropped, so "\A//B\" gives ["A", "B"] and "" gives no
// parts.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// An empty path answers the root itself; without create, the first missing part answers nullptr.
TNode* Walk(TNode& root, const std::string& path, bool create) {
  TNode* n = &root;
  for (const auto& part : SplitPath(path)) {
    TNode* next = create ? n->Add(part) : n->Find(part);
    if (!next) return nullptr;
    n = next;
  }
  return n;
}

// ----- the file form ----------------------------------------------------------------------------
//
//   QUORVIN-REGISTRY 1
//   [Software\Belvanta\Quorvin\Undelete]
//   "lgID"=sz:"9"
//   "Count"=dword:3
//   @=expand:"%HOME%\x"          (@ is the key's default value)
//   "Data"=hex:01,ff
//   "Lines"=multi:"a","b"
//   "Big"=qword:-5
//
// Every key is written as its own section, parents before children, so that empty keys survive.

const char* kMagic = "QUORVIN-REGISTRY 1";

// Escapes the quote, the backslash and control bytes so a value stays on one line: a tab becomes
// \t and byte 0x01 becomes \x01. Bytes from 0x80 up pass unchanged.
std::string Quote(const std::string& s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          r += buf;
        } else {
          r += static_cast<char>(c);
        }
    }
  }
  return r + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at s[i] == '"'; leaves i after the closing quote.
bool Unquote(const std::string& s, size_t& i, std::string& out) {
  if (i >= s.size() || s[i] != '"') return false;
  out.clear();
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Here i points at the 'x', and both hex digits must lie inside the line.
        if (i + 2 >= s.size()) return false;
        int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
        if (h < 0 || l < 0) return false;
        out += static_cast<char>(h * 16 + l);
        // Skips the two digits; the loop's ++i then steps past the last one.
        i += 2;
        break;
      }
      default: out += s[i];
    }
  }
  return false;
}

// Escapes ']' so a header's closing bracket stays its last character, '%' so escapes cannot be
// confused with text, and line breaks so the header stays on one line; ']' becomes "%5d".
std::string EscapeKeyName(const std::string& s) {
  std::string r;
  for (char c : s) {
    if (c == ']' || c == '%' || c == '\n' || c == '\r') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%%%02x", static_cast<unsigned char>(c));
      r += buf;
    } else {
      r += c;
    }
  }
  return r;
}

// Accepts either case of hex digit; a '%' not followed by two hex digits stays literal.
std::string UnescapeKeyName(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      r += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

// Writes depth first, each key before its children. The root (empty path) gets no header, so its
// values follow the magic line and parse back into the root.
void WriteNode(std::ostream& out, const TNode& node, const std::string& path) {
  if (!path.empty()) {
    out << '[';
    bool first = true;
    for (const auto& part : SplitPath(path)) {
      if (!first) out << '\\';
      out << EscapeKeyName(part);
      first = false;
    }
    out << "]\n";
  }
  for (const auto& v : node.Values) {
    out << (v.Name.empty() ? std::string("@") : Quote(v.Name)) << '=';
    switch (v.Type) {
      // dword and qword both print Number in decimal.
      case TRegDataType::rdInteger: out << "dword:" << v.Number; break;
      case TRegDataType::rdInt64: out << "qword:" << v.Number; break;
      case TRegDataType::rdExpandString: out << "expand:" << Quote(v.Data); break;
      case TRegDataType::rdBinary: {
        out << "hex:";
        for (size_t i = 0; i < v.Data.size(); ++i) {
          char buf[4];
          std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(v.Data[i]));
          // Puts a comma between bytes, so {0x01, 0xff} gives "hex:01,ff"; empty data gives "hex:"
          // alone.
          if (i) out << ',';
          out << buf;
        }
        break;
      }
      case TRegDataType::rdMultiString: {
        out << "multi:";
        std::string line;
        bool first = true;
        std::string data = v.Data;
        size_t start = 0;
        // Empty data writes "multi:" with no parts; otherwise each '\0'-separated piece is quoted,
        // so "a\0b" gives "a","b" and "a\0" gives "a","".
        if (!data.empty()) {
          while (true) {
            size_t z = data.find('\0', start);
            std::string part = data.substr(start, z == std::string::npos ? std::string::npos : z - start);
            if (!first) out << ',';
            out << Quote(part);
            first = false;
            if (z == std::string::npos) break;
            start = z + 1;
          }
        }
        break;
      }
      default: out << "sz:" << Quote(v.Data); break;
    }
    out << '\n';
  }
  // A child's path joins with a backslash; the header re-splits it and escapes each part.
  for (const auto& k : node.Keys) WriteNode(out, *k, path.empty() ? k->Name : path + "\\" + k->Name);
}

// ParseFile passes only non-empty lines. Reads the name, '=', the kind up to the first ':', then
// the payload for that kind; an unknown kind or a malformed payload answers false.
bool ParseValueLine(const std::string& line, TValue& v) {
  size_t i = 0;
  if (line[0] == '@') {
    v.Name.clear();
    i = 1;
  } else if (!Unquote(line, i, v.Name)) {
    return false;
  }
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  size_t colon = line.find(':', i);
  if (colon == std::string::npos) return false;
  // The kind is the text between '=' and the first ':', so "dword:3" gives "dword".
  const std::string kind = line.substr(i, colon - i);
  i = colon + 1;
  v.Data.clear();
  v.Number = 0;
  if (kind == "sz" || kind == "expand") {
    v.Type = kind == "sz" ? TRegDataType::rdString : TRegDataType::rdExpandString;
    return Unquote(line, i, v.Data);
  }
  if (kind == "dword" || kind == "qword") {
    v.Type = kind == "dword" ? TRegDataType::rdInteger : TRegDataType::rdInt64;
    const std::string num = line.substr(i);
    char* end = nullptr;
    errno = 0;
    // The whole rest must be the number: end must reach the terminator, and errno catches
    // out-of-range input.
    long long n = std::strtoll(num.c_str(), &end, 10);
    if (num.empty() || *end || errno) return false;
    // A dword is narrowed through int32_t, so a number outside that range does not come back
    // unchanged.
    v.Number = kind == "dword" ? static_cast<int32_t>(n) : n;
    return true;
  }
  if (kind == "hex") {
    v.Type = TRegDataType::rdBinary;
    // Reads pairs of hex digits separated by single commas; "hex:" with nothing after gives empty
    // data.
    while (i < line.size()) {
      if (i + 1 >= line.size()) return false;
      int h = HexDigit(line[i]), l = HexDigit(line[i + 1]);
      if (h < 0 || l < 0) return false;
      v.Data += static_cast<char>(h * 16 + l);
      i += 2;
      if (i < line.size()) {
        if (line[i] != ',') return false;
        ++i;
      }
    }
    return true;
  }
  if (kind == "multi") {
    v.Type = TRegDataType::rdMultiString;
    bool first = true;
    // Quoted parts are joined with '\0' between them, the reverse of WriteNode.
    while (i < line.size()) {
      std::string part;
      if (!Unquote(line, i, part)) return false;
      if (!first) v.Data += '\0';
      v.Data += part;
      first = false;
      if (i < line.size()) {
        if (line[i] != ',') return false;
        ++i;
      }
    }
    return true;
  }
  return false;
}

// Reads a root file; a missing or foreign file gives an empty tree. Malformed lines are skipped.
void ParseFile(const std::string& fileName, TNode& root) {
  // Opens in binary so line endings reach the loop unchanged; a trailing '\r' is removed below.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return;
  std::string line;
  // The first line must begin with the magic text; otherwise nothing is read and the tree stays
  // empty.
  if (!std::getline(in, line) || line.rfind(kMagic, 0) != 0) return;
  TNode* cur = &root;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Lines starting with ';' are comments.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // A header without a closing bracket sets cur to null, so its values are skipped instead of
      // landing in the previous key.
      if (line.back() != ']') {
        cur = nullptr;
        continue;
      }
      std::string path;
      // Splits the text between the brackets and unescapes each part. Walk with create makes the
      // key even when no values follow, so empty keys survive a round trip.
      for (const auto& part : SplitPath(line.substr(1, line.size() - 2))) path += "\\" + UnescapeKeyName(part);
      cur = Walk(root, path, true);
      continue;
    }
    // Values that follow a malformed header are dropped until the next good one.
    if (!cur) continue;
    TValue v;
    if (!ParseValueLine(line, v)) continue;
    // A value named twice in one section is replaced in place by the later line.
    if (TValue* old = cur->FindValue(v.Name))
      *old = v;
    else
      cur->Values.push_back(v);
  }
}

// ----- locking and persistence ------------------------------------------------------------------

bool ForceDirs(const std::string& dir) {
  // Creates the parents first, like mkdir -p; an existing path answers whether it is a directory.
  if (dir.empty()) return false;
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  // The parent's result is ignored; the final mkdir reports the outcome.
  if (slash != std::string::npos && slash > 0) ForceDirs(dir.substr(0, slash));
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// The lock is an flock on a ".lock" file beside the root file, shared for reading and exclusive
// for writing, held for the object's lifetime. Saving swaps the root file for a new one, so the
// lock sits on a side file that stays in place.
class TRootLock {
public:
  TRootLock(TRegRoot root, bool exclusive) {
    const std::string dir = RegistryFolder();
    // Only writers create the folder. Without it the open fails, FFd stays -1, and ParseFile then
    // finds no file and gives an empty tree.
    if (exclusive) ForceDirs(dir);
    FFd = ::open((RegistryRootFile(root) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock waits until the lock is granted.
    if (FFd >= 0) ::flock(FFd, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~TRootLock() {
    if (FFd >= 0) {
      ::flock(FFd, LOCK_UN);
      ::close(FFd);
    }
  }

private:
  int FFd = -1;
};

}  // namespace

// Members start in declaration order, so Lock takes the exclusive lock before the constructor of
// TRegistryUpdate parses Tree, and the lock holds until the state is destroyed.
struct TRegistryUpdateState {
  TRegRoot Root;
  TRootLock Lock;
  TNode Tree;
  bool Dirty = false;
  // The next older update on this thread.
  TRegistryUpdateState* Outer = nullptr;
  explicit TRegistryUpdateState(TRegRoot root) : Root(root), Lock(root, true) {}
};

namespace {

// The updates open on this thread, innermost first.
thread_local TRegistryUpdateState* tUpdates = nullptr;

// Walks the whole chain, so it finds an update of the root at any depth, not only the innermost
// one.
TRegistryUpdateState* UpdateOf(TRegRoot root) {
  for (TRegistryUpdateState* u = tUpdates; u; u = u->Outer)
    if (u->Root == root) return u;
  return nullptr;
}

// The root's tree for reading: an open update's own, else the file's read into scratch.
TNode& Load(TRegRoot root, TNode& scratch) {
  // Reading inside an update sees its unsaved changes. A fresh shared flock would also wait
  // forever, because flock locks belong to open file descriptions and this process already holds
  // the exclusive one.
  if (TRegistryUpdateState* u = UpdateOf(root)) return u->Tree;
  // The shared lock lasts only while the file is parsed into the caller's scratch tree.
  TRootLock lock(root, false);
  ParseFile(RegistryRootFile(root), scratch);
  return scratch;
}

// Serialises the whole tree in memory, magic line first, then lets SaveFileReplacing write it; a
// reported failure becomes ERegistryError.
void Save(TRegRoot root, const TNode& tree) {
  const std::string file = RegistryRootFile(root);
  std::ostringstream out;
  out << kMagic << '\n';
  WriteNode(out, tree, "");
  const std::string text = out.str();
  const bool saved = SaveFileReplacing(file, [&](TStream& f) {
    f.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    return true;
  });
  if (!saved) throw ERegistryError("Cannot write the registry store " + file);
}

// Runs change(tree) under the exclusive lock and saves when it answers true.
template <class F>
bool Modify(TRegRoot root, F change) {
  // Inside an update the change stays in memory and sets Dirty only when it answers true; nothing
  // is written until Commit.
  if (TRegistryUpdateState* u = UpdateOf(root)) {
    if (!change(u->Tree)) return false;
    u->Dirty = true;
    return true;
  }
  // Holding the lock across parse, change and save keeps other processes' writes from landing in
  // between.
  TRootLock lock(root, true);
  TNode tree;
  ParseFile(RegistryRootFile(root), tree);
  // A change answering false leaves the file untouched and answers false.
  if (!change(tree)) return false;
  Save(root, tree);
  return true;
}

// Makes one backslash-separated path with no leading or trailing separator: ("Software\", "/A//B")
// gives "Software\A\B".
std::string JoinPath(const std::string& a, const std::string& b) {
  std::string r;
  for (const auto& p : SplitPath(a)) r += (r.empty() ? "" : "\\") + p;
  for (const auto& p : SplitPath(b)) r += (r.empty() ? "" : "\\") + p;
  return r;
}

}  // namespace

// Uses XDG_CONFIG_HOME when it is set and non-empty, else $HOME/.config, else /tmp/.config.
std::string RegistryFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/belvanta/registry";
}

std::string RegistryRootName(TRegRoot root) {
  switch (root) {
    case TRegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case TRegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case TRegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case TRegRoot::Users: return "HKEY_USERS";
    case TRegRoot::CurrentConfig: return "HKEY_CURRENT_CONFIG";
  }
  // The answer for a value outside the listed enumerators.
  return "HKEY_CURRENT_USER";
}

std::string RegistryRootFile(TRegRoot root) { return RegistryFolder() + "/" + RegistryRootName(root); }

// ----- TRegistryUpdate --------------------------------------------------------------------------

TRegistryUpdate::TRegistryUpdate(TRegRoot root) {
  // When this thread already has an update of the root, FState stays null: changes reach the outer
  // tree through UpdateOf, and Commit and the destructor do nothing.
  if (UpdateOf(root)) return;
  // Building the state takes the exclusive lock, which may wait, before the file is parsed.
  FState = std::make_unique<TRegistryUpdateState>(root);
  ParseFile(RegistryRootFile(root), FState->Tree);
  // Pushes this update onto the thread's chain as the innermost one.
  FState->Outer = tUpdates;
  tUpdates = FState.get();
}

TRegistryUpdate::~TRegistryUpdate() {
  if (!FState) return;
  // Commit's answer is dropped, so a failed write is lost silently.
  Commit();
  // Updates end in the reverse order of their start, so this one is innermost.
  tUpdates = FState->Outer;
}

bool TRegistryUpdate::Commit() {
  // A joined update or one with no changes has nothing to write.
  if (!FState || !FState->Dirty) return true;
  try {
    Save(FState->Root, FState->Tree);
  } catch (const ERegistryError&) {
    return false;
  }
  // Dirty clears only after a successful save, so a failed Commit can be repeated.
  FState->Dirty = false;
  return true;
}

// ----- TRegistry --------------------------------------------------------------------------------

std::string TRegistry::Resolve(const std::string& key) const {
  // A leading separator makes the path absolute, ignoring the open key.
  if (!key.empty() && (key[0] == '\\' || key[0] == '/')) return JoinPath("", key);
  // Otherwise the path is relative to the open key, or to the root when no key is open.
  return JoinPath(FOpen ? FCurrent : std::string(), key);
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const std::string path = Resolve(key);
  if (canCreate) {
    try {
      // Modify answers false when the key already existed, which skips the save; both outcomes go
      // on to open the key. Only Save throws here.
      Modify(FRoot, [&](TNode& tree) {
        if (Walk(tree, path, false)) return false;
        Walk(tree, path, true);
        return true;
      });
    } catch (const ERegistryError&) {
      return false;
    }
  } else {
    TNode scratch;
    TNode& tree = Load(FRoot, scratch);
    // An absent key answers false and leaves the previously open key as it was.
    if (!Walk(tree, path, false)) return false;
  }
  FCurrent = path;
  FOpen = true;
  // A successful open also clears read-only, which OpenKeyReadOnly then sets again.
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!OpenKey(key, false)) return false;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FCurrent.clear();
  FOpen = false;
  FReadOnly = false;
}

// Resolves relative to the open key, like OpenKey.
bool TRegistry::KeyExists(const std::string& key) const {
  TNode scratch;
  TNode& tree = Load(FRoot, scratch);
  return Walk(tree, Resolve(key), false) != nullptr;
}

bool TRegistry::CreateKey(const std::string& key) {
  const std::string path = Resolve(key);
  try {
    // Walk adds only the missing parts, yet the change answers true and the file is saved even
    // when all of them existed.
    Modify(FRoot, [&](TNode& tree) {
      Walk(tree, path, true);
      return true;
    });
    return true;
  } catch (const ERegistryError&) {
    return false;
  }
}

bool TRegistry::DeleteKey(const std::string& key) {
  const std::string path = Resolve(key);
  auto parts = SplitPath(path);
  // An empty path would name the root, which cannot be deleted.
  if (parts.empty()) return false;
  try {
    return Modify(FRoot, [&](TNode& tree) {
      std::string parentPath;
      // The parent path is all parts but the last; "" makes Walk answer the tree's root for
      // top-level keys.
      for (size_t i = 0; i + 1 < parts.size(); ++i) parentPath += "\\" + parts[i];
      TNode* parent = Walk(tree, parentPath, false);
      // A missing parent or child answers false, so Modify skips the save.
      return parent && parent->Remove(parts.back());
    });
  } catch (const ERegistryError&) {
    return false;
  }
}

// Loads the tree and copies every subkey name just to test for one.
bool TRegistry::HasSubKeys() const { return !GetKeyNames().empty(); }

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  // With no key open the list is empty, even though the root has keys.
  if (!FOpen) return names;
  TNode scratch;
  TNode& tree = Load(FRoot, scratch);
  // An open key deleted since it was opened, here or by another process, gives an empty list.
  if (TNode* n = Walk(tree, FCurrent, false))
    for (const auto& k : n->Keys) names.push_back(k->Name);
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!FOpen) return names;
  TNode scratch;
  TNode& tree = Load(FRoot, scratch);
  if (TNode* n = Walk(tree, FCurrent, false))
    for (const auto& v : n->Values) names.push_back(v.Name);
  return names;
}

namespace {
// Copies the value out because the scratch tree dies when this returns.
bool FindValue(TRegRoot root, bool open, const std::string& path, const std::string& name, TValue& out) {
  if (!open) return false;
  TNode scratch;
  TNode& tree = Load(root, scratch);
  TNode* n = Walk(tree, path, false);
  if (!n) return false;
  TValue* v = n->FindValue(name);
  if (!v) return false;
  out = *v;
  return true;
}
}  // namespace

bool TRegistry::ValueExists(const std::string& name) const {
  TValue v;
  return FindValue(FRoot, FOpen, FCurrent, name, v);
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
  TValue v;
  // A missing value, or no open key, gives rdUnknown.
  return FindValue(FRoot, FOpen, FCurrent, name, v) ? v.Type : TRegDataType::rdUnknown;
}

bool TRegistry::GetDataInfo(const std::string& name, TRegValueInfo& info) const {
  TValue v;
  info = {};
  if (!FindValue(FRoot, FOpen, FCurrent, name, v)) return false;
  info.DataType = v.Type;
  switch (v.Type) {
    // Integers report fixed sizes of 4 and 8 bytes; other types report the length of Data, so a
    // multi-string counts its '\0' separators: "a","bc" gives 4.
    case TRegDataType::rdInteger: info.DataSize = 4; break;
    case TRegDataType::rdInt64: info.DataSize = 8; break;
    default: info.DataSize = static_cast<int32_t>(v.Data.size()); break;
  }
  return true;
}

bool TRegistry::DeleteValue(const std::string& name) {
  // A closed or read-only key answers false without touching the store.
  if (!FOpen || FReadOnly) return false;
  try {
    return Modify(FRoot, [&](TNode& tree) {
      TNode* n = Walk(tree, FCurrent, false);
      if (!n) return false;
      // Removes the first match; writes replace values of the same name, so there is normally only
      // one.
      auto it = std::find_if(n->Values.begin(), n->Values.end(), [&](const TValue& v) { return SameName(v.Name, name); });
      if (it == n->Values.end()) return false;
      n->Values.erase(it);
      return true;
    });
  } catch (const ERegistryError&) {
    return false;
  }
}

bool TRegistry::RenameValue(const std::string& oldName, const std::string& newName) {
  if (!FOpen || FReadOnly) return false;
  try {
    return Modify(FRoot, [&](TNode& tree) {
      TNode* n = Walk(tree, FCurrent, false);
      // Refuses when newName is already taken; a name that differs only in letter case finds the
      // value itself and is refused too.
      if (!n || n->FindValue(newName)) return false;
      TValue* v = n->FindValue(oldName);
      if (!v) return false;
      v->Name = newName;
      return true;
    });
  } catch (const ERegistryError&) {
    return false;
  }
}

std::string TRegistry::ReadString(const std::string& name) const {
  TValue v;
  // A missing value answers "" instead of raising, unlike the other reads.
  if (!FindValue(FRoot, FOpen, FCurrent, name, v)) return {};
  switch (v.Type) {
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString: return v.Data;
    case TRegDataType::rdMultiString: {
      std::string r = v.Data;
      // Lines are joined with '\n', so "a\0b" reads as "a\nb".
      std::replace(r.begin(), r.end(), '\0', '\n');
      return r;
    }
    // Integer and binary values raise.
    default: throw ERegistryError("Invalid data type for '" + name + "'");
  }
}

int32_t TRegistry::ReadInteger(const std::string& name) const {
  TValue v;
  // A missing value raises the same message as a wrong type.
  if (!FindValue(FRoot, FOpen, FCurrent, name, v)) throw ERegistryError("Invalid data type for '" + name + "'");
  if (v.Type != TRegDataType::rdInteger) throw ERegistryError("Invalid data type for '" + name + "'");
  return static_cast<int32_t>(v.Number);
}

int64_t TRegistry::ReadInt64(const std::string& name) const {
  TValue v;
  if (!FindValue(FRoot, FOpen, FCurrent, name, v)) throw ERegistryError("Invalid data type for '" + name + "'");
  // A dword is accepted too and comes back widened to 64 bits.
  if (v.Type != TRegDataType::rdInt64 && v.Type != TRegDataType::rdInteger)
    throw ERegistryError("Invalid data type for '" + name + "'");
  return v.Number;
}

std::vector<uint8_t> TRegistry::ReadBinary(const std::string& name) const {
  TValue v;
  if (!FindValue(FRoot, FOpen, FCurrent, name, v) || v.Type != TRegDataType::rdBinary)
    throw ERegistryError("Invalid data type for '" + name + "'");
  return std::vector<uint8_t>(v.Data.begin(), v.Data.end());
}

std::vector<std::string> TRegistry::ReadMultiString(const std::string& name) const {
  TValue v;
  if (!FindValue(FRoot, FOpen, FCurrent, name, v) || v.Type != TRegDataType::rdMultiString)
    throw ERegistryError("Invalid data type for '" + name + "'");
  std::vector<std::string> lines;
  // Empty data gives an empty list, not one empty line.
  if (v.Data.empty()) return lines;
  size_t start = 0;
  while (true) {
    // Splits on '\0', so "a\0\0b" gives "a", "", "b".
    size_t z = v.Data.find('\0', start);
    lines.push_back(v.Data.substr(start, z == std::string::npos ? std::string::npos : z - start));
    if (z == std::string::npos) break;
    start = z + 1;
  }
  return lines;
}

// Numbers arrive as decimal text from the integer writers and are turned back into a number with
// strtoll.
void TRegistry::Write(const std::string& name, TRegDataType type, const std::string& data) {
  if (!FOpen) throw ERegistryError("No registry key is open");
  if (FReadOnly) throw ERegistryError("The registry key is open read-only");
  Modify(FRoot, [&](TNode& tree) {
    // Walk with create remakes the open key if it was deleted since it was opened.
    TNode* n = Walk(tree, FCurrent, true);
    TValue v;
    v.Name = name;
    v.Type = type;
    if (type == TRegDataType::rdInteger || type == TRegDataType::rdInt64)
      v.Number = std::strtoll(data.c_str(), nullptr, 10);
    else
      v.Data = data;
    if (TValue* old = n->FindValue(name)) {
      // Replacing keeps the stored spelling of the name and its position among the values.
      v.Name = old->Name;
      *old = v;
    } else {
      n->Values.push_back(v);
    }
    return true;
  });
}

void TRegistry::WriteString(const std::string& name, const std::string& value) { Write(name, TRegDataType::rdString, value); }
void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  Write(name, TRegDataType::rdExpandString, value);
}
// Passes the number as decimal text, which Write reads back with strtoll.
void TRegistry::WriteInteger(const std::string& name, int32_t value) { Write(name, TRegDataType::rdInteger, std::to_string(value)); }
void TRegistry::WriteInt64(const std::string& name, int64_t value) { Write(name, TRegDataType::rdInt64, std::to_string(value)); }
void TRegistry::WriteBinary(const std::string& name, const std::vector<uint8_t>& value) {
  Write(name, TRegDataType::rdBinary, std::string(value.begin(), value.end()));
}
// Joins the lines with '\0' between them, so {"a", "b"} becomes "a\0b".
void TRegistry::WriteMultiString(const std::string& name, const std::vector<std::string>& lines) {
  std::string data;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) data += '\0';
    data += lines[i];
  }
  Write(name, TRegDataType::rdMultiString, data);
}

}  // namespace XPlatform
