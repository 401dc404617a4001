/*
 * Tracks which bytes of a card image are read, untried or bad. It keeps a sorted list of areas
 * that follow each other from offset 0 with no gaps, each with one ddrescue status, plus the run's
 * current position, phase and pass. Reset starts with one untried area. Mark rewrites a byte range
 * and re-merges equal neighbours, keeping the list gap-free with no two adjacent areas of the same
 * status. Text writes this as a mapfile with hexadecimal numbers, and Parse reads one back,
 * enforcing the same layout.
 */
#include "apps/recover/rescue_map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace XRecover {

namespace {

// These are the statuses allowed for areas. The status line's phase also accepts 'F' and 'G'.
bool IsStatus(char c) { return std::strchr("?*/-+", c) != nullptr; }

// "0x1000" or "4096": a number that fits an int64_t.
bool ParseNumber(const std::string& text, int64_t& value) {
  // More than 20 characters cannot fit an int64_t in either base. No sign is accepted. "0x" alone
  // is not taken as hex, so it fails on the 'x'.
  if (text.empty() || text.size() > 20) return false;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  uint64_t v = 0;
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = text[i];
    int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    const uint64_t base = hex ? 16 : 10;
    // This rejects the digit before v * base + d could exceed INT64_MAX.
    if (v > (uint64_t(INT64_MAX) - uint64_t(d)) / base) return false;
    v = v * base + uint64_t(d);
  }
  value = int64_t(v);
  return true;
}

std::string Hex(int64_t v) {
  char buf[32];
  // Prints at least 8 uppercase hex digits: 4096 becomes "0x00001000".
  std::snprintf(buf, sizeof buf, "0x%08" PRIX64, uint64_t(v));
  return buf;
}

}  // namespace

void TXRescueMap::Reset(int64_t size) {
  Areas.clear();
  // A size of 0 or less leaves no areas, so Size() is 0 and every later Mark is ignored.
  if (size > 0) Areas.push_back({0, size, stNonTried});
  CurrentPos = 0;
  CurrentStatus = '?';
  CurrentPass = 1;
}

void TXRescueMap::Mark(int64_t pos, int64_t size, char status) {
  // The range is clipped to [0, Size()), and an empty or fully outside range changes nothing.
  const int64_t end = std::min(pos + size, Size());
  pos = std::max<int64_t>(pos, 0);
  if (size <= 0 || pos >= end) return;
  // The first area that ends after pos.
  auto first = std::upper_bound(Areas.begin(), Areas.end(), pos, [](int64_t p, const TArea& a) { return p < a.Pos + a.Size; });
  std::vector<TArea> middle;
  const size_t at = size_t(first - Areas.begin());
  size_t last = at;
  while (last < Areas.size() && Areas[last].Pos < end) ++last;
  // head and tail are copied because the erase below invalidates them. Example: areas [0, 100 '?']
  // with Mark(40, 20, '+') give middle = [0, 40 '?'], [40, 20 '+'], [60, 40 '?'].
  const TArea head = Areas[at], tail = Areas[last - 1];
  if (head.Pos < pos) middle.push_back({head.Pos, pos - head.Pos, head.Status});
  middle.push_back({pos, end - pos, status});
  if (tail.Pos + tail.Size > end) middle.push_back({end, tail.Pos + tail.Size - end, tail.Status});
  Areas.erase(Areas.begin() + long(at), Areas.begin() + long(last));
  Areas.insert(Areas.begin() + long(at), middle.begin(), middle.end());
  // Merge with the neighbours of the same status.
  size_t from = at > 0 ? at - 1 : 0, to = std::min(Areas.size(), at + middle.size() + 1);
  for (size_t i = from; i + 1 < to;) {
    if (Areas[i].Status == Areas[i + 1].Status) {
      Areas[i].Size += Areas[i + 1].Size;
      Areas.erase(Areas.begin() + long(i) + 1);
      --to;
    } else {
      ++i;
    }
  }
}

int64_t TXRescueMap::Bytes(char status) const {
  int64_t n = 0;
  for (const TArea& a : Areas)
    if (a.Status == status) n += a.Size;
  return n;
}

std::string TXRescueMap::Text(const std::vector<std::string>& comments) const {
  std::string t;
  for (const std::string& c : comments) t += "# " + c + "\n";
  t += "# current_pos  current_status  current_pass\n";
  t += Hex(CurrentPos) + "     " + CurrentStatus + "               " + std::to_string(CurrentPass) + "\n";
  t += "#      pos        size  status\n";
  for (const TArea& a : Areas) t += Hex(a.Pos) + "  " + Hex(a.Size) + "  " + a.Status + "\n";
  return t;
}

// The first line that is neither blank nor a comment is the status line, and every later one is an
// area. CRLF endings are accepted, and the pass is clamped to 1–5. Areas is replaced only when the
// whole text parses, but CurrentPos, CurrentStatus and CurrentPass are already set once the status
// line is read.
bool TXRescueMap::Parse(const std::string& text, std::string& error) {
  std::istringstream in(text);
  std::string line;
  bool haveStatus = false;
  std::vector<TArea> areas;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    std::istringstream words(line);
    std::string w1, w2, w3, extra;
    // Reading a fourth word detects lines with too many fields.
    words >> w1 >> w2 >> w3 >> extra;
    auto bad = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (!extra.empty()) return bad("too many fields");
    if (!haveStatus) {
      int64_t pos = 0, pass = 1;
      if (!ParseNumber(w1, pos) || w2.size() != 1 || !std::strchr("?*/-FG+", w2[0]) || (!w3.empty() && !ParseNumber(w3, pass)))
        return bad("not a status line (position, phase, pass)");
      CurrentPos = pos;
      CurrentStatus = w2[0];
      CurrentPass = int(std::clamp<int64_t>(pass, 1, 5));
      haveStatus = true;
      continue;
    }
    int64_t pos = 0, size = 0;
    if (!ParseNumber(w1, pos) || !ParseNumber(w2, size) || w3.size() != 1 || !IsStatus(w3[0]))
      return bad("not an area (position, size, status)");
    const int64_t expected = areas.empty() ? 0 : areas.back().Pos + areas.back().Size;
    // Each area must start where the previous one ended, be non-empty and not overflow int64_t at
    // its end.
    if (pos != expected || size <= 0 || size > INT64_MAX - pos) return bad("areas must follow each other from 0 without gaps");
    // Equal neighbours are merged so that a parsed map has the same form Mark maintains.
    if (!areas.empty() && areas.back().Status == w3[0])
      areas.back().Size += size;
    else
      areas.push_back({pos, size, w3[0]});
  }
  // A text with a status line but no areas parses as an empty map of size 0.
  if (!haveStatus) {
    error = "no status line";
    return false;
  }
  Areas = std::move(areas);
  return true;
}

}  // namespace XRecover
