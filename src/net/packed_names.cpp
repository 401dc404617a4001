/*
 * Keeps the built-in server names and the two script paths as strings of octal digits and turns
 * them back into text on request. Each accessor unpacks a fresh copy on every call, and PackOctal
 * gives the reverse step.
 */
#include "net/packed_names.h"

namespace XNet {

namespace {
constexpr const char* kServers[] = {
    "161165157162166151156056145170141155160154145",     // quorvin.example
    "142145154166141156164141056145170141155160154145",  // belvanta.example
};
constexpr const char* kTocScript = "057143147151055142151156057170164157143056143147151";
constexpr const char* kServerListScript = "057143147151055142151156057170163145162166145162163056143147151";
}  // namespace

std::string PackOctal(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // Each byte becomes three digits, highest first: 'A' (65) gives 1, 0, 1, so "101".
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
  }
  return out;
}

std::string UnpackOctal(std::string_view packed) {
  std::string out;
  for (size_t i = 0; i + 3 <= packed.size(); i += 3) {
    unsigned v = 0;
    for (size_t k = 0; k < 3; ++k) {
      const char d = packed[i + k];
      if (d < '0' || d > '7') return out;
      v = v * 8 + static_cast<unsigned>(d - '0');
    }
    // Three octal digits reach up to 511, so a group above 255 cannot fit in a byte and ends the
    // text there.
    if (v > 0xFF) return out;
    out += static_cast<char>(v);
  }
  return out;
}

std::vector<std::string> BuiltInServers() {
  std::vector<std::string> out;
  for (const char* s : kServers) out.push_back(UnpackOctal(s));
  return out;
}

std::string TocScriptPath() { return UnpackOctal(kTocScript); }
std::string ServerListScriptPath() { return UnpackOctal(kServerListScript); }

}  // namespace XNet
