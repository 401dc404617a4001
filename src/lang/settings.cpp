#include "lang/settings.h"
#include "core/publishing.h"

#include "formats/object_text.h"
#include "lang/registry_settings.h"

namespace XCore {

X_REGISTER_CLASS(TXCustomIni)
X_PUBLISHED(TXIni) {
  p.Prop("DocType", &TXIni::DocType);
  p.Prop("DocVer", &TXIni::DocVer).Default(0);
  p.Prop("lgID", &TXIni::lgID).Default(9);
}
X_REGISTER_CLASS(TXAIni)

bool TXCustomIni::LoadFromStream(XPlatform::TStream& stream) {
  try {
    return LoadComponentFromStream(this, stream);
  } catch (...) {
    return false;
  }
}

bool TXCustomIni::SaveToStream(XPlatform::TStream& stream, bool compressed) {
  try {
    return SaveComponentToStream(this, stream, compressed);
  } catch (...) {
    return false;
  }
}

bool TXCustomIni::LoadFromRegistry(const std::string& key) {
  if (!LoadObjectFromRegistry(this, key)) return false;
  AfterLoad();
  return true;
}

bool TXCustomIni::SaveToRegistry(const std::string& key) {
  try {
    BeforeSave();
  } catch (...) {
    return false;
  }
  return SaveObjectToRegistry(this, key);
}

void TXIni::Reset() {
  TXCustomIni::Reset();
  lgID = 9;
}

bool LoadSettings(TXCustomIni* settings, const std::string& key) {
  if (!settings) return false;
  try {
    settings->Reset();
    return settings->LoadFromRegistry(key);
  } catch (...) {
    return false;
  }
}

}  // namespace XCore
