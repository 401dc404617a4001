// The network settings: where the news come from, the read time-out and the date of the last
// update check. Published: ServerList, ReadTimeout, LastUpdate. An empty ServerList means the
// built-in servers; entries (one a line or separated by ",") may be domains or full addresses,
// e.g. a local test server.
#pragma once

#include <string>
#include <vector>

#include "core/object_bases.h"

namespace XNet {

class TXNetSettings : public XCore::TXPersistent {
  X_CLASS(TXNetSettings, XCore::TXPersistent)
  std::string ServerList;
  int32_t ReadTimeout = 30;  // seconds
  double LastUpdate = 0;     // date-time of the last successful check

  // The servers to use: the list given, else the built-in ones.
  std::vector<std::string> Servers() const;
  bool HasOwnServers() const;
  bool AssignFrom(XCore::TXPersistent* source) override;
};

TXNetSettings& XNetSettings();

// The network and proxy settings kept with a product's settings, in the subkeys "Net\" and
// "Proxy\" of its registry key. Loading starts from the defaults, so a missing key or value
// leaves the default; false when a key could not be read or written.
bool LoadNetSettings(const std::string& productKey);
bool SaveNetSettings(const std::string& productKey);

}  // namespace XNet
