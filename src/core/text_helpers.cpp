/*
 * Locale-independent text helpers: trimming, ASCII-only case folding and comparison, float and
 * 64-bit integer conversion, and splitting or joining CR LF line lists. The functions work
 * independently. XTextToFloat and XTextToInt64 trim with XTrim first, and XTextToFloat recognises
 * its special words with XSameText.
 */
#include "core/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace XCore {

std::string_view XTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every byte up to 0x20 counts, so CR, LF, NUL and other control bytes are removed as well as
// blanks; bytes from 0x80 compare as unsigned and stay.
std::string_view XTrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

bool XSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only ASCII letters fold; bytes from 0x80 must match exactly.
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::string XLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string XUpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string XFloatToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  // With no format argument, to_chars writes the shortest text that parses back to the same
  // double, in fixed or scientific form, whichever is shorter.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // "1e+20" -> "1E20", like the platform's general float form.
  auto e = s.find('e');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    // Only a plus sign is dropped, so "1e-07" becomes "1E-07".
    if (!exp.empty() && exp[0] == '+') exp.erase(0, 1);
    s = mant + "E" + exp;
  }
  return s;
}

bool XTextToFloat(std::string_view s, double& v) {
  s = XTrim(s);
  if (s.empty()) return false;
  if (XSameText(s, "NAN")) { v = NAN; return true; }
  if (XSameText(s, "INF")) { v = INFINITY; return true; }
  if (XSameText(s, "-INF")) { v = -INFINITY; return true; }
  // from_chars accepts no leading plus, so it is removed here; a minus stays for from_chars to
  // read.
  if (s.front() == '+') s.remove_prefix(1);
  double d;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  // Trailing text after the number, as in "1.5x", makes the whole parse fail.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  v = d;
  return true;
}

bool XTextToInt64(std::string_view s, int64_t& v) {
  s = XTrim(s);
  if (s.empty()) return false;
  bool neg = false;
  if (s.front() == '-' || s.front() == '+') {
    neg = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t u;
  auto r = std::from_chars(s.data(), s.data() + s.size(), u, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  if (neg) {
    // Magnitudes up to 2^63 are allowed; 0 - u wraps in unsigned arithmetic, so u = 2^63 gives
    // INT64_MIN and "-$80" gives -128.
    if (u > uint64_t(INT64_MAX) + 1) return false;
    v = static_cast<int64_t>(0 - u);
  } else {
    v = static_cast<int64_t>(u);  // values above INT64_MAX wrap (unsigned 64-bit fields)
  }
  return true;
}

std::string XLinesToText(const std::vector<std::string>& lines) {
  std::string r;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) r += "\r\n";
    r += lines[i];
  }
  return r;
}

std::vector<std::string> XTextToLines(std::string_view text) {
  std::vector<std::string> r;
  // A trailing terminator adds no empty line: "a" then CR LF gives one line, while a, CR LF, CR
  // LF, b gives a, an empty line and b.
  if (text.empty()) return r;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      r.emplace_back(text.substr(start, i - start));
      // A CR directly followed by LF is one break; LF followed by CR counts as two.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) r.emplace_back(text.substr(start));
  return r;
}
}  // namespace XCore
