/*
 * Reads the uninstaller's arguments. SwitchValue looks up one switch at a time by scanning every
 * parameter, and ParseUninstallCommandLine calls it once per known switch, then sweeps the
 * parameters again to collect the ones no switch matched.
 */
#include "apps/uninstaller/command_line.h"

#include "core/components.h"

namespace XInstall {

namespace {

// A name ending in ":" matches as a prefix, so "/LG:7" matches "/lg:"; otherwise the whole
// parameter must equal the name.
bool Matches(const std::string& param, const std::string& name) {
  if (!name.empty() && name.back() == ':')
    return param.size() >= name.size() && XCore::XSameText(param.substr(0, name.size()), name);
  return XCore::XSameText(param, name);
}

// Paired quotes are stripped together, and a lone leading or trailing quote is dropped as well:
// "\"abc" gives abc.
std::string Unquoted(std::string v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  if (!v.empty() && v.front() == '"') v.erase(v.begin());
  if (!v.empty() && v.back() == '"') v.pop_back();
  return v;
}

// An absent switch yields "", which is not a number, so the fallback is returned.
int64_t NumberOr(const std::string& text, int64_t fallback) {
  int64_t n = 0;
  return XCore::XTextToInt64(text, n) ? n : fallback;
}

}  // namespace

// The first matching parameter wins, so a repeated switch keeps its first value.
std::string SwitchValue(const std::vector<std::string>& params, const std::string& name, bool& found) {
  found = false;
  for (const std::string& p : params)
    if (Matches(p, name)) {
      found = true;
      return name.back() == ':' ? Unquoted(p.substr(name.size())) : std::string("1");
    }
  return {};
}

TXUninstallCommandLine ParseUninstallCommandLine(const std::vector<std::string>& params) {
  TXUninstallCommandLine c;
  bool found = false;
  c.LogPath = SwitchValue(params, "/file:", found);
  const std::string lg = SwitchValue(params, "/lg:", found);
  // LgID is only set when /lg: is present; "/lg:x" still gives 9.
  if (found) c.LgID = NumberOr(lg, 9);
  c.Start = NumberOr(SwitchValue(params, "/start:", found), 0);
  // For a plain switch, found itself is the answer and is written straight into Admin.
  SwitchValue(params, "/admin", c.Admin);
  for (const std::string& p : params)
    if (!Matches(p, "/file:") && !Matches(p, "/lg:") && !Matches(p, "/start:") && !Matches(p, "/admin"))
      c.Unknown.push_back(p);
  return c;
}

}  // namespace XInstall
