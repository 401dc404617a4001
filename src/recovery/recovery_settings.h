// The recovery settings. They hold the file types to look for (every run starts with all
// of them enabled: the types are not stored) and the found-files list options, which are.
#pragma once

#include <string>
#include <vector>

#include "lang/settings.h"
#include "recovery/found_files.h"

namespace XDR {

class IXDRIni : public virtual XCore::IXInterface {
public:
  virtual TXDRFileTypes* GetFileTypes() = 0;
  virtual const std::vector<std::string>& GetEnabledExtensions() = 0;
};

class TXCustomDRIni : public XCore::TXAIni, public IXDRIni {
  X_CLASS(TXCustomDRIni, XCore::TXAIni)
  explicit TXCustomDRIni(XCore::TXComponent* owner = nullptr) : XCore::TXAIni(owner) {}
  ~TXCustomDRIni() override;
  void Initialize() override;
  // The defaults below, and every file type on.
  void Reset() override;

  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }
  TXDRFileTypes* GetFileTypes() override { return FFileTypes; }
  const std::vector<std::string>& GetEnabledExtensions() override { return FFileTypes->GetEnabledExtensions(); }

  // Stored and read back with the settings, never applied: every run starts with thumbnails and
  // no sort. They stay so that the settings file keeps the product's layout.
  bool ShowThumbnails = true;
  int32_t Sort = 0;
  int32_t SortColumn = 0;

private:
  TXDRFileTypes* FFileTypes = nullptr;
};

// The product's settings: publishes ShowThumbnails, Sort and SortColumn after DocType, DocVer and
// lgID, so that they are stored under the product's key.
class TXDPRLIni : public TXCustomDRIni {
  X_CLASS(TXDPRLIni, TXCustomDRIni)
  explicit TXDPRLIni(XCore::TXComponent* owner = nullptr) : TXCustomDRIni(owner) {}
};

// The product's registry key (under the current user).
inline constexpr const char* kProductRegKey = "Software\\Belvanta\\Quorvin\\Undelete\\";

}  // namespace XDR
