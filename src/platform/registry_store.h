// The registry store: a file-backed tree of keys and typed values, one file per root, under
// $XDG_CONFIG_HOME/belvanta/registry/ (~/.config/belvanta/registry/ when the variable is unset).
// Key paths keep their Windows form ("Software\Belvanta\Quorvin\Undelete\"); key and value names
// compare without regard to letter case and keep the case they were created with. Subkeys are
// listed in case-insensitive name order (so "Item10" comes before "Item2"), values in the order in
// which they were first written.
//
// Every operation reads the root's file afresh and every change writes it back at once (to a
// temporary file that replaces the old one), under an advisory lock, so that two programs (the
// wizard and the uninstaller) may use the same store. A TRegistryUpdate gathers many changes into
// one write.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace XPlatform {

enum class TRegRoot { CurrentUser, LocalMachine, ClassesRoot, Users, CurrentConfig };

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary, rdMultiString, rdInt64 };

class ERegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TRegValueInfo {
  TRegDataType DataType = TRegDataType::rdUnknown;
  int32_t DataSize = 0;
};

// The folder of the store (created on first write).
std::string RegistryFolder();
// The file that holds one root ("HKEY_CURRENT_USER" and so on, inside RegistryFolder()).
std::string RegistryRootFile(TRegRoot root);
std::string RegistryRootName(TRegRoot root);

class TRegistry {
public:
  explicit TRegistry(TRegRoot root = TRegRoot::CurrentUser) : FRoot(root) {}

  TRegRoot RootKey() const { return FRoot; }
  void SetRootKey(TRegRoot root) { CloseKey(); FRoot = root; }

  // Opens a key. A path beginning with "\" is absolute; any other is relative to the key now open.
  // With canCreate the key and its missing parents are created; without it, false when absent.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  // The open key's path without a leading or trailing "\" ("" for the root).
  const std::string& CurrentPath() const { return FCurrent; }
  bool Opened() const { return FOpen; }

  bool KeyExists(const std::string& key) const;
  bool CreateKey(const std::string& key);
  // Deletes the key and everything below it.
  bool DeleteKey(const std::string& key);
  bool HasSubKeys() const;
  std::vector<std::string> GetKeyNames() const;

  bool ValueExists(const std::string& name) const;
  std::vector<std::string> GetValueNames() const;
  TRegDataType GetDataType(const std::string& name) const;
  bool GetDataInfo(const std::string& name, TRegValueInfo& info) const;
  bool DeleteValue(const std::string& name);
  bool RenameValue(const std::string& oldName, const std::string& newName);

  // Reads raise ERegistryError when the value is missing or has another type; ReadString answers
  // the text of a string, expandable string or multi-string value (lines joined by "\n") and ""
  // for a missing value.
  std::string ReadString(const std::string& name) const;
  int32_t ReadInteger(const std::string& name) const;
  int64_t ReadInt64(const std::string& name) const;
  bool ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }
  std::vector<uint8_t> ReadBinary(const std::string& name) const;
  std::vector<std::string> ReadMultiString(const std::string& name) const;

  // Writes raise ERegistryError when no key is open, the key was opened read-only, or the store
  // cannot be written.
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteInt64(const std::string& name, int64_t value);
  void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
  void WriteBinary(const std::string& name, const std::vector<uint8_t>& value);
  void WriteMultiString(const std::string& name, const std::vector<std::string>& lines);

private:
  std::string Resolve(const std::string& key) const;
  void Write(const std::string& name, TRegDataType type, const std::string& data);

  TRegRoot FRoot;
  std::string FCurrent;
  bool FOpen = false;
  bool FReadOnly = false;
};

struct TRegistryUpdateState;

// Gathers the changes this thread makes to one root while it lives and writes the root's file once
// when it ends (one temporary, one swap) instead of once per change; the root stays locked for
// writing meanwhile. An update of a root that already has one on this thread joins it.
class TRegistryUpdate {
public:
  explicit TRegistryUpdate(TRegRoot root = TRegRoot::CurrentUser);
  ~TRegistryUpdate();  // commits; a failure to write is passed over
  TRegistryUpdate(const TRegistryUpdate&) = delete;
  TRegistryUpdate& operator=(const TRegistryUpdate&) = delete;
  // Writes the changes gathered so far; false when the store cannot be written (ERegistryError).
  bool Commit();

private:
  std::unique_ptr<TRegistryUpdateState> FState;  // null when joined to an outer update
};

}  // namespace XPlatform
