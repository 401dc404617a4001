/*
 * Holds the process-wide network settings object, turns its ServerList text into a server list,
 * and loads or saves it together with the proxy settings under subkeys of a product's registry
 * key. Before reading, loading resets both objects to a fresh instance's values, so any value
 * missing from the registry comes out as its default.
 */
#include "net/net_settings.h"

#include "core/publishing.h"
#include "core/text_helpers.h"
#include "lang/registry_settings.h"
#include "net/packed_names.h"
#include "net/proxy_settings.h"

namespace XNet {

using namespace XCore;

X_PUBLISHED(TXNetSettings) {
  p.Prop("ServerList", &TXNetSettings::ServerList);
  p.Prop("ReadTimeout", &TXNetSettings::ReadTimeout).Default(30);
  p.Prop("LastUpdate", &TXNetSettings::LastUpdate);
}

bool TXNetSettings::HasOwnServers() const {
  // Only separators and whitespace count as empty. For example, " , \n" still means the built-in
  // servers.
  for (char c : ServerList)
    if (c != ' ' && c != ',' && c != '\r' && c != '\n' && c != '\t') return true;
  return false;
}

std::vector<std::string> TXNetSettings::Servers() const {
  if (!HasOwnServers()) return BuiltInServers();
  std::vector<std::string> out;
  std::string list = ServerList;
  // Commas become line breaks so that both separators go through the same line splitter. For
  // example, "a.test, b.test\nc.test" gives three trimmed entries, and empty pieces are dropped.
  for (char& c : list)
    if (c == ',') c = '\n';
  for (const std::string& line : XTextToLines(list))
    if (std::string s(XTrim(line)); !s.empty()) out.push_back(s);
  return out;
}

bool TXNetSettings::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXNetSettings*>(source);
  if (!s) return TXPersistent::AssignFrom(source);
  ServerList = s->ServerList;
  ReadTimeout = s->ReadTimeout;
  LastUpdate = s->LastUpdate;
  return true;
}

TXNetSettings& XNetSettings() {
  static TXNetSettings* settings = XCreate<TXNetSettings>();
  return *settings;
}

namespace {
std::string SubKey(const std::string& productKey, const char* name) {
  std::string key = productKey;
  // "Prod" and "Prod\" both give "Prod\Net\", and an empty key gives "Net\".
  if (!key.empty() && key.back() != '\\') key += '\\';
  return key + name + "\\";
}

// Puts the defaults back on a process-wide settings object.
template <class T>
void ResetToDefaults(T& settings) {
  // A freshly created instance carries the declared defaults, which AssignFrom copies field by
  // field.
  T* defaults = XCreate<T>();
  settings.AssignFrom(defaults);
  XFree(defaults);
}
}  // namespace

bool LoadNetSettings(const std::string& productKey) {
  ResetToDefaults(XNetSettings());
  ResetToDefaults(XProxySettings());
  // Both loads always run, so a failure in one subkey does not leave the other unread.
  const bool net = LoadObjectFromRegistry(&XNetSettings(), SubKey(productKey, "Net"));
  const bool proxy = LoadObjectFromRegistry(&XProxySettings(), SubKey(productKey, "Proxy"));
  return net && proxy;
}

bool SaveNetSettings(const std::string& productKey) {
  const bool net = SaveObjectToRegistry(&XNetSettings(), SubKey(productKey, "Net"));
  const bool proxy = SaveObjectToRegistry(&XProxySettings(), SubKey(productKey, "Proxy"));
  return net && proxy;
}

}  // namespace XNet
