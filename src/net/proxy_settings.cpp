/*
 * Holds the process-wide proxy settings: four published properties, a scrambled user field, and a
 * password kept either for the session or in the desktop secret store. SetCredentials writes the
 * user into ProxyData and the password to the store. Credentials reads them back, and ForJob
 * packages the result for an HTTP job.
 */
#include "net/proxy_settings.h"

#include <QByteArray>
#include <random>

#include "core/publishing.h"
#include "net/proxy_secret.h"

namespace XNet {

using namespace XCore;

X_PUBLISHED(TXProxySettings) {
  p.Prop("ProxyEnabled", &TXProxySettings::ProxyEnabled).Default(false);
  p.Prop("ProxyPort", &TXProxySettings::ProxyPort).Default(0);
  p.Prop("ProxyServer", &TXProxySettings::ProxyServer);
  p.Prop("ProxyData", &TXProxySettings::ProxyData);
}

namespace {
constexpr const char* kPrefix = "x1:";

// A keystream from the salt: equal texts never look alike in the settings.
void Mix(QByteArray& bytes, uint32_t salt) {
  // Mix is its own inverse: the keystream depends only on the salt, and XOR with the same bytes
  // twice restores the input, which is why UnscrambleText calls Mix again.
  uint32_t state = salt ^ 0x5A17C3E9u;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>(state >> 24));
  }
}
}  // namespace

std::string ScrambleText(const std::string& utf8) {
  std::random_device rd;
  const uint32_t salt = rd();
  QByteArray bytes(utf8.data(), static_cast<qsizetype>(utf8.size()));
  Mix(bytes, salt);
  QByteArray all;
  // The salt goes in front as four bytes, lowest first. For "bob|" that makes eight bytes, twelve
  // base64 characters, and fifteen with the prefix.
  for (int i = 0; i < 4; ++i) all.append(static_cast<char>(salt >> (8 * i)));
  all.append(bytes);
  return kPrefix + all.toBase64().toStdString();
}

bool UnscrambleText(const std::string& stored, std::string& utf8) {
  utf8.clear();
  // Only texts that start with the prefix and are at most 4096 characters long are read. substr(3)
  // skips the prefix, and fewer than four decoded bytes cannot hold the salt.
  if (stored.rfind(kPrefix, 0) != 0 || stored.size() > 4096) return false;
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(stored.substr(3)),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() < 4) return false;
  QByteArray all = decoded.decoded;
  uint32_t salt = 0;
  for (int i = 0; i < 4; ++i) salt |= static_cast<uint32_t>(static_cast<uint8_t>(all[i])) << (8 * i);
  QByteArray bytes = all.mid(4);
  Mix(bytes, salt);
  utf8 = bytes.toStdString();
  return true;
}

std::string TXProxySettings::StoreKey() const { return ProxyServer + ":" + std::to_string(ProxyPort); }

bool TXProxySettings::SetCredentials(const std::string& user, const std::string& password, std::string* why) {
  // Only the user and a trailing bar are scrambled into ProxyData. An empty password clears any
  // stored entry and counts as kept, whatever the clear answers.
  ProxyData = user.empty() && password.empty() ? std::string() : ScrambleText(user + "|");
  FSessionUser = user;
  FSessionPassword = password;
  std::string reason;
  const bool kept = password.empty() ? (ClearProxyPassword(StoreKey(), user), true)
                                     : StoreProxyPassword(StoreKey(), user, password, reason);
  if (why) *why = reason;
  return kept;
}

bool TXProxySettings::Credentials(std::string& user, std::string& password) const {
  user.clear();
  password.clear();
  std::string text;
  if (!UnscrambleText(ProxyData, text)) return false;
  const size_t bar = text.find('|');
  user = text.substr(0, bar);
  if (bar != std::string::npos) password = text.substr(bar + 1);  // older settings
  // The password is taken first from ProxyData, then from this process for the same user, then
  // from the secret store under server:port. True is answered even when none is found.
  if (password.empty() && user == FSessionUser) password = FSessionPassword;
  if (password.empty() && !user.empty()) LookupProxyPassword(StoreKey(), user, password);
  return true;
}

TXHttpProxy TXProxySettings::ForJob() const {
  TXHttpProxy p;
  if (!ProxyEnabled) return p;
  p.Enabled = true;
  p.Server = ProxyServer;
  p.Port = ProxyPort;
  Credentials(p.User, p.Password);
  return p;
}

bool TXProxySettings::AssignFrom(TXPersistent* source) {
  auto* s = dynamic_cast<TXProxySettings*>(source);
  if (!s) return TXPersistent::AssignFrom(source);
  ProxyEnabled = s->ProxyEnabled;
  ProxyPort = s->ProxyPort;
  ProxyServer = s->ProxyServer;
  ProxyData = s->ProxyData;
  // Settings read back from the registry carry no password: the one given in this process stays.
  if (!s->FSessionUser.empty()) {
    FSessionUser = s->FSessionUser;
    FSessionPassword = s->FSessionPassword;
  }
  return true;
}

TXProxySettings& XProxySettings() {
  static TXProxySettings* settings = XCreate<TXProxySettings>();
  return *settings;
}

}  // namespace XNet
