/*
 * Keeps a process-wide list of text functions, guarded by a mutex, and expands a text in a fixed
 * order: every registered function in registration order, then "<now>", "<low>", "<up>", "<short>"
 * and "<reg>". The helpers remove markers in any letter case, and the markers that work line by
 * line rebuild the text with CR LF endings. XNowDateTime supplies the day count that "<now>"
 * prints.
 */
#include "lang/text_macros.h"

#include <QString>

#include <cmath>
#include <ctime>
#include <mutex>
#include <vector>

#include "core/publishing.h"
#include "core/text_helpers.h"

namespace XCore {

X_REGISTER_CLASS(TXTextFunction)

namespace {

// The text in lower or upper case, letters beyond ASCII included.
std::string Utf8Case(const std::string& text, bool upper) {
  const QString q = QString::fromStdString(text);
  return (upper ? q.toUpper() : q.toLower()).toStdString();
}

// Removes every occurrence of marker in any letter case.
std::string RemoveAnyCase(const std::string& text, const std::string& marker) {
  // Matches are found in the lowered copies, but the kept pieces are cut from text itself, so its
  // own letter case survives.
  const std::string lowText = XLowerCase(text), lowMarker = XLowerCase(marker);
  std::string r;
  size_t pos = 0;
  while (true) {
    size_t hit = lowText.find(lowMarker, pos);
    if (hit == std::string::npos) break;
    r += text.substr(pos, hit - pos);
    pos = hit + marker.size();
  }
  return r + text.substr(pos);
}

// Applies fn to the part after the marker of each line holding it (in any case), drops the
// marker, joins the lines with CR LF and trims the whole.
std::string PerLine(const std::string& text, const std::string& marker, const std::function<std::string(const std::string&)>& fn) {
  std::vector<std::string> lines = XTextToLines(text);
  const std::string lowMarker = XLowerCase(marker);
  for (std::string& line : lines) {
    size_t hit = XLowerCase(line).find(lowMarker);
    // Only the first marker splits the line; any later ones on it are removed from the part that
    // fn receives.
    if (hit == std::string::npos) continue;
    std::string before = line.substr(0, hit);
    std::string after = RemoveAnyCase(line.substr(hit + marker.size()), marker);
    line = before + fn(after);
  }
  std::string joined;
  for (const auto& l : lines) joined += l + "\r\n";
  return std::string(XTrimControls(joined));
}

std::mutex& TextFunctionsLock() {
  static std::mutex m;
  return m;
}
std::vector<TXTextFunction*>& TextFunctions() {
  static auto* list = new std::vector<TXTextFunction*>;  // lives to process end
  return *list;
}

}  // namespace

TXTextFunction* RegisterTextFunction(std::function<std::string(const std::string&)> fn) {
  // Created outside the lock; only the append to the list needs guarding.
  auto* f = XCreate<TXTextFunction>(std::move(fn));
  std::lock_guard<std::mutex> lock(TextFunctionsLock());
  TextFunctions().push_back(f);
  return f;
}

void UnregisterTextFunction(TXTextFunction* fn) {
  {
    std::lock_guard<std::mutex> lock(TextFunctionsLock());
    auto& list = TextFunctions();
    auto it = std::find(list.begin(), list.end(), fn);
    if (it == list.end()) return;
    list.erase(it);
  }
  XFree(fn);
}

double XNowDateTime() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Days from 1899-12-30 to the civil date.
  int y = tm.tm_year + 1900, m = tm.tm_mon + 1, d = tm.tm_mday;
  // Moves January and February to the end of the previous year so the leap day falls last. For
  // example, 1970-01-01 gives unixDays 0, and adding 25569 for the offset from 1899-12-30 gives
  // 25569.0 at midnight and 25569.5 at noon.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long unixDays = static_cast<long>(era) * 146097 + doe - 719468;
  return static_cast<double>(unixDays + 25569) + (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
}

std::string ExpandMacrosAt(const std::string& input, double now) {
  std::vector<TXTextFunction*> fns;
  {
    std::lock_guard<std::mutex> lock(TextFunctionsLock());
    // The list is copied so the functions run without the lock; a function that registers another
    // one does not block on the non-recursive mutex.
    fns = TextFunctions();
  }
  std::string text = input;
  for (TXTextFunction* f : fns) text = f->Execute(text);
  // With no '<' left, no marker can match, so all the marker passes are skipped.
  if (text.find('<') == std::string::npos) return text;

  if (text.find("<now>") != std::string::npos) {
    const double days = std::floor(now);
    // The fraction is kept to four decimal digits, and 1e-9 stops a product such as 2499.9999999
    // from truncating one short. For now = 45000.25 the stamp is "45000.2500".
    const long frac = static_cast<long>(std::trunc((now - days) * 10000.0 + 1e-9));
    const std::string stamp = std::to_string(static_cast<long long>(days)) + "." + std::to_string(frac);
    const std::string low = XLowerCase(text);
    std::string r;
    size_t pos = 0, hit;
    while ((hit = low.find("<now>", pos)) != std::string::npos) {
      r += text.substr(pos, hit - pos) + stamp;
      pos = hit + 5;
    }
    text = r + text.substr(pos);
  }
  // "<low>" runs before "<up>", so a text that carries both ends in upper case.
  if (text.find("<low>") != std::string::npos) text = Utf8Case(RemoveAnyCase(text, "<low>"), false);
  if (text.find("<up>") != std::string::npos) text = Utf8Case(RemoveAnyCase(text, "<up>"), true);
  if (text.find("<short>") != std::string::npos)
    text = PerLine(text, "<short>", [](const std::string& path) { return path; });  // no 8.3 forms here
  if (text.find("<reg>") != std::string::npos)
    text = PerLine(text, "<reg>", [](const std::string& part) {
      // One "_" for each character that is not kept, however many bytes it takes.
      const std::u32string chars = QString::fromStdString(std::string(XTrimControls(part))).toStdU32String();
      std::string s;
      for (char32_t c : chars) {
        // Every other character, including every non-ASCII one, becomes "_"; for example "a/é b"
        // gives "a__ b".
        const bool keep = c == ' ' || c == '!' || c == '#' || c == '*' || c == '-' || c == '.' || c == ':' || c == '_' ||
                          (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        s += keep ? static_cast<char>(c) : '_';
      }
      return s;
    });
  return text;
}

std::string ExpandMacros(const std::string& text) { return ExpandMacrosAt(text, XNowDateTime()); }

}  // namespace XCore
