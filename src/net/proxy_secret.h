// The proxy password in the desktop's secret store (the Secret Service, through libsecret), filed
// under the proxy server and user name. Without a running store nothing is kept: the calls answer
// false and the password lives only as long as the process.
#pragma once

#include <string>

namespace XNet {

// Each call blocks for at most a few seconds (a D-Bus round trip); false when no store answered.
bool StoreProxyPassword(const std::string& server, const std::string& user, const std::string& password,
                        std::string& why);
// False when the store has none for them (or no store answered).
bool LookupProxyPassword(const std::string& server, const std::string& user, std::string& password);
bool ClearProxyPassword(const std::string& server, const std::string& user);

}  // namespace XNet
