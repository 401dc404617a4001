// Percent-encoding of names that go into file names and request lines: letters, digits, "_", "-",
// "." (and, when asked, the blank) stay; every other byte becomes "%" and two upper-case hex digits.
#pragma once

#include <string>

namespace XPlatform {

std::string XPercentEncode(const std::string& s, bool keepBlanks = false);
std::string XPercentDecode(const std::string& s);

}  // namespace XPlatform
