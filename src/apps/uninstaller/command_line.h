// The uninstaller's command line: /file:<log> /lg:<number> /start:<number> /admin.
//
// A switch that ends in ":" matches a parameter that begins with it, in any letter case, and its
// value is the rest with surrounding double quotes removed; a switch without ":" matches a
// parameter equal to it in any letter case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace XInstall {

struct TXUninstallCommandLine {
  std::string LogPath;
  int64_t LgID = 9;    // the language to show; 9 when not given or no number
  int64_t Start = 0;   // kept, not used
  bool Admin = false;  // kept, not used
  std::vector<std::string> Unknown;  // parameters no switch matched
};

// params: the program's arguments without the program itself.
TXUninstallCommandLine ParseUninstallCommandLine(const std::vector<std::string>& params);
// The value of a switch ending in ":", or whether a plain switch is present ("" / "1"); found
// tells whether a parameter matched.
std::string SwitchValue(const std::vector<std::string>& params, const std::string& name, bool& found);

}  // namespace XInstall
