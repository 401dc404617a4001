// The proxy settings: one process-wide object, copied into every job when it is made.
// Published: ProxyEnabled, ProxyPort, ProxyServer, ProxyData. ProxyData holds the user name (and
// in older settings the password), joined by "|", as UTF-8 scrambled with a random salt and
// written in base64 ("x1:" in front). The scrambling hides nothing from whoever reads the file,
// so the password itself goes to the desktop's secret store (proxy_secret.h); where none runs it
// is kept for this process only.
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

  // Keeps the user in ProxyData and the password in the secret store; false (with the reason)
  // when no store took it, and the password then lasts only as long as the process.
  bool SetCredentials(const std::string& user, const std::string& password, std::string* why = nullptr);
  // False (and both empty) when ProxyData is empty or not in the stored form. The password comes
  // from older settings' ProxyData, this process, or the secret store.
  bool Credentials(std::string& user, std::string& password) const;
  // What a job's HTTP client gets: server, port, user and password when enabled, else nothing.
  TXHttpProxy ForJob() const;
  bool AssignFrom(XCore::TXPersistent* source) override;

private:
  std::string StoreKey() const;
  std::string FSessionUser, FSessionPassword;
};

TXProxySettings& XProxySettings();

std::string ScrambleText(const std::string& utf8);
bool UnscrambleText(const std::string& stored, std::string& utf8);

}  // namespace XNet
