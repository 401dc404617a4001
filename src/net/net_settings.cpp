#include "net/net_settings.h"

#include "core/publishing.h"
#include "core/text_helpers.h"
#include "net/packed_names.h"

namespace XNet {

using namespace XCore;

X_PUBLISHED(TXNetSettings) {
  p.Prop("ServerList", &TXNetSettings::ServerList);
  p.Prop("ReadTimeout", &TXNetSettings::ReadTimeout).Default(30);
  p.Prop("LastUpdate", &TXNetSettings::LastUpdate);
}

bool TXNetSettings::HasOwnServers() const {
  for (char c : ServerList)
    if (c != ' ' && c != ',' && c != '\r' && c != '\n' && c != '\t') return true;
  return false;
}

std::vector<std::string> TXNetSettings::Servers() const {
  if (!HasOwnServers()) return BuiltInServers();
  std::vector<std::string> out;
  std::string list = ServerList;
  for (char& c : list)
    if (c == ',') c = '\n';
  for (const std::string& line : XTextToLines(list))
    if (std::string s(XTrim(line)); !s.empty()) out.push_back(s);
  return out;
}

TXNetSettings& XNetSettings() {
  static TXNetSettings* settings = XCreate<TXNetSettings>();
  return *settings;
}

}  // namespace XNet
