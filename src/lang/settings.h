// Settings components. A settings component's published properties are the settings; it
// persists itself to a registry key (see core_ini.h) and, through the filers, to a stream.
#pragma once

#include <cstdint>
#include <string>

#include "core/components.h"
#include "platform/stream.h"

namespace XCore {

class TXCustomIni : public TXComponent {
  X_CLASS(TXCustomIni, TXComponent)
  explicit TXCustomIni(TXComponent* owner = nullptr) : TXComponent(owner) {}

  // Restores the defaults; called by construction (through Reset) and by LoadSettings.
  void Reset() override {}
  virtual void AfterLoad() {}
  virtual void BeforeSave() {}
  // The settings file form (the filers' object text: form text, XML, or either zlib-wrapped);
  // false on any failure. Loading runs AfterLoad also when it fails (its exceptions are
  // swallowed); saving runs BeforeSave first.
  virtual bool LoadFromStream(XPlatform::TStream& stream);
  virtual bool SaveToStream(XPlatform::TStream& stream, bool compressed);
  // A missing file runs AfterLoad and answers false.
  bool LoadFromFile(const std::string& fileName);
  // Writes a temporary beside the file and swaps it in whole (platform/replaced_files.h): an
  // existing settings file is replaced in one step, never through a link.
  bool SaveToFile(const std::string& fileName, bool compressed = false);
  // Reads the key (current user's root), then AfterLoad; false when the key cannot be opened.
  virtual bool LoadFromRegistry(const std::string& key);
  // BeforeSave, then writes the key.
  virtual bool SaveToRegistry(const std::string& key);
};

// Published: DocType, DocVer, lgID.
class TXIni : public TXCustomIni {
  X_CLASS(TXIni, TXCustomIni)
  explicit TXIni(TXComponent* owner = nullptr) : TXCustomIni(owner) {}
  void Reset() override;

  std::string DocType;
  int32_t DocVer = 0;
  uint32_t lgID = 9;
};

// The direct base of the products' settings.
class TXAIni : public TXIni {
  X_CLASS(TXAIni, TXIni)
  explicit TXAIni(TXComponent* owner = nullptr) : TXIni(owner) {}
};

// Reset, then LoadFromRegistry(key); any exception gives false.
bool LoadSettings(TXCustomIni* settings, const std::string& key);

}  // namespace XCore
