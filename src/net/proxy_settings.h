// The proxy settings: one process-wide object, copied into every job when it is made.
// Published: ProxyEnabled, ProxyPort, ProxyServer, ProxyData. ProxyData holds the user name and
// password, joined by "|", as UTF-8 scrambled with a random salt and written in base64 ("x1:"
// in front), so the settings file never shows the password as it is typed.
#pragma once

#include <string>

#include "core/object_bases.h"
#include "net/http_client.h"

namespace XNet {

class TXProxySettings : public XCore::TXPersistent {
  X_CLASS(TXProxySettings, XCore::TXPersistent)
  bool ProxyEnabled = false;
  int32_t ProxyPort = 0;
  std::string ProxyServer;
  std::string ProxyData;

  void SetCredentials(const std::string& user, const std::string& password);
  // False (and both empty) when ProxyData is empty or not in the stored form.
  bool Credentials(std::string& user, std::string& password) const;
  // What a job's HTTP client gets: server, port, user and password when enabled, else nothing.
  TXHttpProxy ForJob() const;
  bool AssignFrom(XCore::TXPersistent* source) override;
};

TXProxySettings& XProxySettings();

std::string ScrambleText(const std::string& utf8);
bool UnscrambleText(const std::string& stored, std::string& utf8);

}  // namespace XNet
