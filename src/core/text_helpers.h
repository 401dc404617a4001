// Text conversions shared by the object model, the filers and the settings, in the C locale
// whatever the user's locale: ASCII case, numbers, line lists and trimming.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace XCore {

std::string_view XTrim(std::string_view s);               // spaces and tabs at both ends
std::string_view XTrimControls(std::string_view s);       // blanks and control characters at both ends
bool XSameText(std::string_view a, std::string_view b);  // ASCII letters compared without case
std::string XLowerCase(std::string_view s);              // ASCII letters only, bytes from 0x80 kept
std::string XUpperCase(std::string_view s);
std::string XFloatToText(double v);               // shortest form that reads back the same value
bool XTextToFloat(std::string_view s, double& v);  // accepts what XFloatToText writes
bool XTextToInt64(std::string_view s, int64_t& v);   // decimal, optional sign; "$hex"/"0xhex"
std::string XLinesToText(const std::vector<std::string>& lines);  // joined with CR LF
std::vector<std::string> XTextToLines(std::string_view text);      // split at CR LF, LF or CR

}  // namespace XCore
