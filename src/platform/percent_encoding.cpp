/*
 * Encodes each byte outside the kept set as "%" and two upper-case hex digits, and decodes such
 * triplets back into single bytes.
 */
#include "platform/percent_encoding.h"

#include <cctype>
#include <cstdlib>

namespace XPlatform {

std::string XPercentEncode(const std::string& s, bool keepBlanks) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '_' || c == '-' || c == '.' || (keepBlanks && c == ' ')) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      // The high nibble comes first, so byte 0x2F becomes "%2F".
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

std::string XPercentDecode(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      r += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      r += s[i];
    }
  }
  return r;
}

}  // namespace XPlatform
