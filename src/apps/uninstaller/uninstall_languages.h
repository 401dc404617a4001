// The uninstaller's two languages (English 9, Croatian 1050), carried as stored language
// containers (identity 100, 112, 400, 0, 0, "Language") and looked up by key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "apps/uninstaller/install_log.h"

namespace XInstall {

// The data module: one stored stream per language.
class TXUninstallData : public XCore::TXComponent {
  X_CLASS(TXUninstallData, XCore::TXComponent)
  explicit TXUninstallData(XCore::TXComponent* owner = nullptr);
  TXStoredStream* lgEnStream;
  TXStoredStream* lgHrStream;
};

class TXLgWizard {
public:
  uint32_t AppID = 112, AppVer = 400;

  // Registers a language container unless its identity differs or its number is registered.
  bool Register(TXStoredStream* stream);
  // Selects the language with that number, else the first registered one; answers the number
  // selected (-1 with none registered). Listeners run when the language changes.
  int64_t Select(int64_t lgID);
  int64_t Current() const { return FCurrent; }
  int Count() const { return static_cast<int>(FLanguages.size()); }
  bool IsRegistered(int64_t lgID) const;

  // The current language's text (kind letter "c", "t", "m" or "y", and a key); "%s" in a format
  // text is filled from args in order.
  std::string Text(char kind, const std::string& key) const;
  // The current language's table (null with none registered).
  const XLumen::Keyed::TXLg* CurrentTable() const;
  std::string Format(char kind, const std::string& key, const std::vector<std::string>& args) const;

private:
  struct Language {
    int64_t LgID;
    std::string Name;
    std::unique_ptr<XLumen::Keyed::TXLg> Table;
  };
  std::vector<Language> FLanguages;
  int64_t FCurrent = -1;
};

}  // namespace XInstall
