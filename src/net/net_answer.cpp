/*
 * Reads the script's answers and the encodings they use. ParseCgiAnswer takes the cgi_status
 * element, reads code and format from it, then takes cgi_data from after the status's closing tag,
 * unpacking format 1 through UnpackAnswerText. FindOpening, DropFraming and NumberOrZero are the
 * scanning helpers behind FindElementText. PackAnswerText and UnpackAnswerText share one digit
 * table built from the language digits. CheckDateText and HasDateNotBefore compare dates as
 * fixed-width text.
 */
#include "net/net_answer.h"

#include <QString>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/error_records.h"
#include "core/text_helpers.h"
#include "lang/language_table.h"
#include "platform/clock.h"

namespace XNet {

namespace {

size_t FindOpening(std::string_view text, std::string_view tag, size_t from) {
  std::string open = "<" + std::string(tag);
  for (size_t pos = text.find(open, from); pos != std::string_view::npos; pos = text.find(open, pos + 1)) {
    size_t after = pos + open.size();
    // The name must be followed by a blank or ">", so "<codex>" does not match "code"; an opening
    // tag at the very end of the text never matches.
    if (after < text.size() && (text[after] == ' ' || text[after] == '>')) return pos;
  }
  return std::string_view::npos;
}

std::string_view DropFraming(std::string_view s) {
  if (s.starts_with("\r\n")) s.remove_prefix(2);
  else if (s.starts_with("\n")) s.remove_prefix(1);
  if (s.ends_with("\r\n")) s.remove_suffix(2);
  else if (s.ends_with("\n")) s.remove_suffix(1);
  return s;
}

int64_t NumberOrZero(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  // At most 18 digits, so v cannot overflow int64. Blank, non-digit or lone "-" text gives 0: "
  // 12\r\n" gives 12, "1a" gives 0.
  if (text.empty() || text.size() > 18) return 0;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

constexpr int kRadix = 25;

// The digit value of a character (its place among the first 25 language digits), or -1.
int DigitValue(char c) {
  // Built once, on first use. Characters outside the first kRadix digits map to -1.
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < kRadix; ++i) t[static_cast<unsigned char>(XLumen::kLgDigits[i])] = static_cast<int8_t>(i);
    return t;
  }();
  return table[static_cast<unsigned char>(c)];
}

// Lower-case letters, the language digits past the first 25, a blank and punctuation that tag
// text leaves alone.
bool IsPlain(char16_t c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '-' || c == '_' || c == '/' || c == '!' ||
      c == '?' || c == '(' || c == ')' || c == '=')
    return true;
  // An upper-case letter that is also a digit is not plain, so the decoder reads it as the start
  // of a group.
  return c < 0x80 && c >= 'A' && c <= 'Z' && DigitValue(static_cast<char>(c)) < 0;
}

}  // namespace

bool FindElementText(std::string_view text, std::string_view tag, std::string& content, bool toLastClose) {
  size_t open = FindOpening(text, tag, 0);
  if (open == std::string_view::npos) return false;
  size_t gt = text.find('>', open);
  if (gt == std::string_view::npos) return false;
  const std::string close = "</" + std::string(tag) + ">";
  size_t end = toLastClose ? text.rfind(close) : text.find(close, gt + 1);
  // With toLastClose, the last closing tag can lie before the opening one; that case is rejected
  // here.
  if (end == std::string_view::npos || end < gt + 1) return false;
  content = std::string(DropFraming(text.substr(gt + 1, end - gt - 1)));
  return true;
}

TXCgiAnswer ParseCgiAnswer(std::string_view answer, size_t maxBytes) {
  TXCgiAnswer r;
  // Starts as unreadable, so every early return below reports errReadFailed.
  r.Error = XCore::errReadFailed;
  if (answer.size() > maxBytes) return r;
  std::string status, text;
  if (!FindElementText(answer, "cgi_status", status)) return r;
  if (FindElementText(status, "code", text)) r.Code = NumberOrZero(text);
  // A missing or non-numeric code reads as 0 and falls through to unreadable.
  if (r.Code == 2) {
    r.Error = errNetNothingNew;
    return r;
  }
  if (r.Code == 3) {
    r.Error = errNetRefused;
    return r;
  }
  if (r.Code != 1) return r;
  if (FindElementText(status, "format", text)) r.Format = NumberOrZero(text);
  r.Error = XCore::errNone;
  std::string data;
  // The payload may itself contain "</cgi_data>": it runs to the last closing tag.
  const size_t statusEnd = answer.find("</cgi_status>");
  // The search starts after the status element, so tags inside the status are not taken for the
  // payload.
  std::string_view rest = answer.substr(statusEnd == std::string_view::npos ? 0 : statusEnd);
  const bool found = FindElementText(rest, "cgi_data", data, true);
  if (!found && FindOpening(rest, "cgi_data", 0) != std::string_view::npos) {
    r.Error = XCore::errReadFailed;  // opened and never closed: cut short
    return r;
  }
  switch (r.Format) {
    case 0:
    case 2:
    case 3:
      r.HasPayload = found;
      r.Payload = std::move(data);
      break;
    case 1:
      if (found && !UnpackAnswerText(data, r.Payload)) {
        r.Error = XCore::errReadFailed;
        r.Payload.clear();
        return r;
      }
      r.HasPayload = found;
      break;
    default:
      break;
  }
  return r;
}

// Each non-plain UTF-16 unit becomes four base-25 digits, most significant first. U+00E9 (233) is
// 0, 0, 9, 8, because 9*25+8 = 233. A character outside the BMP gives two groups, one for each
// surrogate.
std::string PackAnswerText(std::string_view utf8) {
  const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  std::string out;
  out.reserve(utf8.size());
  for (QChar qc : s) {
    char16_t c = qc.unicode();
    if (IsPlain(c)) {
      out += static_cast<char>(c);
      continue;
    }
    char group[4];
    unsigned v = c;
    for (int i = 3; i >= 0; --i) {
      group[i] = XLumen::kLgDigits[v % kRadix];
      v /= kRadix;
    }
    out.append(group, 4);
  }
  return out;
}

bool UnpackAnswerText(std::string_view packed, std::string& utf8) {
  std::u16string units;
  units.reserve(packed.size());
  for (size_t i = 0; i < packed.size();) {
    char c = packed[i];
    if (IsPlain(static_cast<unsigned char>(c))) {
      units += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    if (i + 4 > packed.size()) return false;
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = DigitValue(packed[i + k]);
      if (d < 0) return false;
      v = v * kRadix + static_cast<unsigned>(d);
    }
    // Four base-25 digits reach 390624, which is past any UTF-16 unit.
    if (v > 0xFFFF) return false;
    units += static_cast<char16_t>(v);
    i += 4;
  }
  utf8 = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
  return true;
}

std::string CheckDateText(double dateTime) {
  // A stored date that is no date counts as none (day 0).
  if (!std::isfinite(dateTime) || dateTime < -657434.0 || dateTime > 2958465.0) dateTime = 0;
  int y, mo, d, h, mi, s, ms;
  XPlatform::DecodeDateTime(dateTime, y, mo, d, h, mi, s, ms);
  char buf[40];
  // Seconds and milliseconds are dropped, so comparisons are made to the minute.
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d", y, mo, d, h, mi);
  return buf;
}

bool HasDateNotBefore(std::string_view lines, double lastUpdate) {
  const std::string last = CheckDateText(lastUpdate);
  for (const std::string& raw : XCore::XTextToLines(lines)) {
    std::string_view line = XCore::XTrim(raw);
    if (line.size() != last.size()) continue;
    // A line must have the reference's shape: digits where the reference has digits and the same
    // separators elsewhere. The fields are zero-padded and run from year down to minute, so a
    // plain text comparison orders them by time, and an equal date also counts.
    bool shaped = true;
    for (size_t i = 0; i < line.size() && shaped; ++i) {
      const char want = last[i];
      const bool digit = want >= '0' && want <= '9';
      shaped = digit ? (line[i] >= '0' && line[i] <= '9') : line[i] == want;
    }
    if (shaped && line >= std::string_view(last)) return true;
  }
  return false;
}

}  // namespace XNet
