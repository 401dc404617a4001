/*
 * Settings components keep their published properties in three places: a stream through the
 * filers, a file through that stream, and a registry key. Stream loads run AfterLoad even when
 * they fail, and so does LoadFromFile when the file is absent; a registry load runs it only on
 * success. Saves run BeforeSave first. Failures come back as false, except that an exception from
 * AfterLoad after a registry load escapes to the caller, which LoadSettings catches.
 */
#include "lang/settings.h"
#include "core/publishing.h"

#include <sys/stat.h>

#include "formats/settings_files.h"
#include "platform/replaced_files.h"
#include "lang/registry_settings.h"

namespace XCore {

X_REGISTER_CLASS(TXCustomIni)
X_PUBLISHED(TXIni) {
  p.Prop("DocType", &TXIni::DocType);
  p.Prop("DocVer", &TXIni::DocVer).Default(0);
  // The default 9 matches the field initializer and Reset, so a fresh object and a reset one
  // agree.
  p.Prop("lgID", &TXIni::lgID).Default(9);
}
X_REGISTER_CLASS(TXAIni)

bool TXCustomIni::LoadFromStream(XPlatform::TStream& stream) {
  bool ok;
  try {
    ok = LoadComponentFromStream(this, stream);
  } catch (...) {
    ok = false;
  }
  // Also after a failed load: the hook puts derived settings right whatever was read.
  try {
    AfterLoad();
  } catch (...) {
  }
  return ok;
}

bool TXCustomIni::SaveToStream(XPlatform::TStream& stream, bool compressed) {
  try {
    BeforeSave();
    return SaveComponentToStream(this, stream, compressed);
  } catch (...) {
    return false;
  }
}

bool TXCustomIni::LoadFromFile(const std::string& fileName) {
  struct stat st {};
  // Any stat failure counts as absent, not only a missing file; an existing file that cannot be
  // opened returns false without AfterLoad.
  if (::stat(fileName.c_str(), &st) != 0) {
    try {
      AfterLoad();
    } catch (...) {
    }
    return false;
  }
  try {
    XPlatform::TFileStream f(fileName, XPlatform::fmOpenRead | XPlatform::fmShareDenyWrite);
    return LoadFromStream(f);
  } catch (...) {
    return false;
  }
}

bool TXCustomIni::SaveToFile(const std::string& fileName, bool compressed) {
  try {
    return XPlatform::SaveFileReplacing(fileName,
                                        [&](XPlatform::TStream& f) { return SaveToStream(f, compressed); });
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
