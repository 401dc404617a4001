// Server names and script paths are kept in the program packed, three octal digits a character,
// so that they do not stand in the binary as plain text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace XNet {

std::string PackOctal(std::string_view text);
// Groups that are cut or hold a non-octal digit end the text.
std::string UnpackOctal(std::string_view packed);

// The built-in servers (domains), in the order they are tried.
std::vector<std::string> BuiltInServers();
std::string TocScriptPath();         // the news entries
std::string ServerListScriptPath();  // the current server list

}  // namespace XNet
