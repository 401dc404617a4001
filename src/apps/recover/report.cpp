/*
 * Formats scan, restore, device and image results for stdout, either as space-aligned text tables
 * or as hand-built JSON. Text output passes card names through PrintableName, which shows bytes
 * that are not UTF-8 as Latin-1. JSON output passes them through JsonString, which replaces such
 * bytes with U+FFFD, and JsonPathField adds a hexadecimal "_bytes" twin so the raw path is still
 * recoverable. Dates arrive as days since 1899-12-30 and go through FormatDateTime, with
 * IsoDateTime adding the local offset. Table writers measure every row first to size the columns,
 * then pad each cell and trim trailing spaces.
 */
#include "apps/recover/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace XRecover {

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // A continuation byte or 0xF8 and above gives 0. For example, 0xC3 >> 5 == 6, so its length is
  // 2.
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the string counts as invalid.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
  // b1 is the second byte, which is used only for n >= 2. The index guard keeps the read in range
  // when a one-byte character ends the string.
  const auto b1 = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
  // 0xC0 and 0xC1 could only encode code points below 0x80, which fit in one byte.
  if (n == 2 && b < 0xC2) return 0;                                   // overlong
  if (n == 3 && ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))) return 0;  // overlong, surrogate
  if (n == 4 && ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90) || b > 0xF4)) return 0;  // overlong, > U+10FFFF
  return n;
}

// The whole string must split into valid sequences. An empty string is valid.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8Length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// "key": "value", and when value is no valid UTF-8 (a path is bytes), "key_bytes": its bytes in
// hexadecimal, so that a script can still find the file.
std::string JsonPathField(const std::string& key, const std::string& value) {
  std::string r = "\"" + key + "\": " + JsonString(value);
  if (ValidUtf8(value)) return r;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : value) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return r + ", \"" + key + "_bytes\": \"" + hex + "\"";
}

// Empty text and non-positive numbers both become JSON null, so a width, height or device size of
// 0 reads as unknown.
std::string JsonOrNull(const std::string& text) { return text.empty() ? std::string("null") : JsonString(text); }
std::string NumberOrNull(int64_t value) { return value > 0 ? std::to_string(value) : std::string("null"); }

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which is one per code point.
// Each code point is treated as one column, so "é" (2 bytes) has width 1.
size_t DisplayWidth(const std::string& s) {
  size_t w = 0;
  for (unsigned char c : s)
    if ((c >> 6) != 2) ++w;
  return w;
}

// Pads to width columns, on the left when right is true (used for numbers). It never truncates: a
// longer value is returned whole and pushes the rest of its line to the right.
std::string Pad(const std::string& s, size_t width, bool right = false) {
  size_t w = DisplayWidth(s);
  if (w >= width) return s;
  return right ? std::string(width - w, ' ') + s : s + std::string(width - w, ' ');
}

// Empty unless both dimensions are known.
std::string Dims(const TFoundRow& r) {
  return r.Width > 0 && r.Height > 0 ? std::to_string(r.Width) + "x" + std::to_string(r.Height) : "";
}

}  // namespace

// !(dt > 0) also rejects NaN and negative values.
std::string FormatDateTime(double dt) {
  if (!(dt > 0) || dt > 2958465) return "";  // after 9999-12-31
  long days = static_cast<long>(std::floor(dt));
  // The day fraction is rounded to whole seconds. A fraction that rounds up to 86400 rolls over
  // into the next day, so 23:59:59.7 becomes 00:00:00 of the following day.
  long secs = std::lround((dt - days) * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    ++days;
  }
  // Civil date from days since 1899-12-30 (= day -25569 of the Unix epoch).
  long z = days - 25569 + 719468;
  // z counts days on a scale whose years begin on 1 March, so a leap day falls at the end of its
  // year. era counts whole 400-year cycles of 146097 days, with floor division for negative z.
  // Trace for days = 25569: z = 719468, era = 4, doe = 135080, yoe = 369, doy = 306, mp = 10, d =
  // 1, m = 1, and y goes from 1969 to 1970, giving 1970-01-01.
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1;
  long m = mp + (mp < 10 ? 3 : -9);
  // March-based month numbers 11 and 12 are January and February, which belong to the next civil
  // year.
  if (m <= 2) ++y;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", y, m, d, secs / 3600, (secs / 60) % 60, secs % 60);
  return buf;
}

// Reuses FormatDateTime's text, parses it back into a std::tm and lets mktime find this machine's
// UTC offset at that wall-clock time. tm_isdst = -1 lets mktime decide whether daylight saving
// applies.
std::string IsoDateTime(double dt) {
  const std::string plain = FormatDateTime(dt);
  if (plain.empty()) return {};
  std::tm tm{};
  if (std::sscanf(plain.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    return {};
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  long offset = 0;
  // If mktime fails, the offset stays 0 and the result ends in "+00:00".
  if (std::mktime(&tm) != std::time_t(-1)) offset = tm.tm_gmtoff;
  char zone[32];
  const long a = offset < 0 ? -offset : offset;
  // For example, an offset of 7200 gives "+02:00" and -16200 gives "-04:30".
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
  std::string iso = plain;
  // Index 10 is the space between date and time in "YYYY-MM-DD HH:MM:SS".
  iso[10] = 'T';
  return iso + zone;
}

std::string IsoUtcTime(std::time_t time) {
  std::tm tm{};
  gmtime_r(&time, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Bytes are checked in order. Control characters and DEL become one "?" each. A valid UTF-8
// sequence is copied whole. Any other byte becomes the two-byte UTF-8 form of U+0080–U+00FF, so
// 0xE9 becomes C3 A9 ("é").
std::string PrintableName(const std::string& name) {
  std::string r;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    size_t n = Utf8Length(name, i);
    if (c < 0x20 || c == 0x7f) {
      r += '?';
      ++i;
    } else if (n > 0) {
      r += name.substr(i, n);
      i += n;
    } else {  // a DOS code page byte: show it as Latin-1
      r += static_cast<char>(0xC0 | (c >> 6));
      r += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return r;
}

std::string JsonString(const std::string& text) {
  std::string r = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = Utf8Length(text, i);
    if (c == '"') {
      r += "\\\"";
    } else if (c == '\\') {
      r += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      r += esc;
    } else if (n > 0) {
      r += text.substr(i, n);
      i += n;
      continue;
    } else {
      r += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
    }
    ++i;
  }
  return r + "\"";
}

std::string CardPathOf(const std::string& folder, const std::string& name) {
  if (folder.empty()) return {};
  // Adds a slash only when the folder lacks one, so folder "/" and "A.JPG" give "/A.JPG".
  return (folder.back() == '/' ? folder : folder + "/") + name;
}

// Each width starts at its header's length and grows to the widest printable value. Names are
// measured in the same PrintableName form that is printed, so multibyte names stay aligned. Found
// is fixed at 7 ("deleted"), and both date columns are fixed at 19, the length of "YYYY-MM-DD
// HH:MM:SS".
void WriteFoundTable(std::ostream& out, const std::vector<TFoundRow>& rows, bool checkedPictures) {
  size_t wNum = 1, wName = 4, wShort = 8, wSize = 4, wDims = 10;
  for (const auto& r : rows) {
    wNum = std::max(wNum, std::to_string(r.Number).size());
    wName = std::max(wName, DisplayWidth(PrintableName(r.Name)));
    wShort = std::max(wShort, DisplayWidth(PrintableName(r.ShortName)));
    wSize = std::max(wSize, std::to_string(r.Size).size());
    wDims = std::max(wDims, Dims(r).size());
  }
  out << Pad("#", wNum, true) << "  " << Pad("Name", wName) << "  " << Pad("8.3 name", wShort) << "  " << Pad("Found", 7) << "  " << Pad("Size", wSize, true)
      << "  " << Pad("Dimensions", wDims) << "  " << Pad("Type", 4) << "  " << (checkedPictures ? "Picture  " : "")
      << Pad("Created", 19) << "  " << Pad("Taken", 19) << "  Folder\n";
  for (const auto& r : rows) {
    std::string line = Pad(std::to_string(r.Number), wNum, true) + "  " + Pad(PrintableName(r.Name), wName) + "  " +
                       Pad(PrintableName(r.ShortName), wShort) + "  " + Pad(r.How, 7) + "  " + Pad(std::to_string(r.Size), wSize, true) + "  " + Pad(Dims(r), wDims) + "  " +
                       Pad(r.Type, 4) + "  " + (checkedPictures ? Pad(r.Damaged ? "damaged" : "", 7) + "  " : "") +
                       Pad(FormatDateTime(r.Created), 19) + "  " + Pad(r.DateTaken ? FormatDateTime(*r.DateTaken) : "", 19) +
                       "  " + PrintableName(r.Folder);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

// Runs become [[offset, size], ...]. "offset" repeats the first run's start, or is null without
// runs. "damaged" is null unless pictures were checked, so a script can tell "not checked" apart
// from "intact".
std::string FileJsonFields(const TFoundRow& r, bool checkedPictures) {
  std::string runs = "[";
  for (size_t i = 0; i < r.Runs.size(); ++i)
    runs += (i ? ", [" : "[") + std::to_string(r.Runs[i].first) + ", " + std::to_string(r.Runs[i].second) + "]";
  runs += "]";
  std::string f = "\"number\": " + std::to_string(r.Number) + ", \"name\": " + JsonString(r.Name) +
                  ", \"short_name\": " + JsonOrNull(r.ShortName) + ", \"found\": " + JsonString(r.How) +
                  ", \"size\": " + std::to_string(r.Size) + ", \"width\": " + NumberOrNull(r.Width) +
                  ", \"height\": " + NumberOrNull(r.Height) + ", \"type\": " + JsonOrNull(r.Type) +
                  ", \"created\": " + JsonOrNull(IsoDateTime(r.Created)) +
                  ", \"date_taken\": " + (r.DateTaken ? JsonOrNull(IsoDateTime(*r.DateTaken)) : std::string("null")) +
                  ", \"folder\": " + JsonOrNull(r.Folder) +
                  ", \"offset\": " + (r.Runs.empty() ? std::string("null") : std::to_string(r.Runs.front().first)) +
                  ", \"runs\": " + runs + ", \"damaged\": " + (checkedPictures ? (r.Damaged ? "true" : "false") : "null") +
                  ", \"start_rebuilt\": " + (r.StartRebuilt ? "true" : "false") +
                  ", \"pieces_joined\": " + (r.PiecesJoined ? "true" : "false");
  return f;
}

namespace {

// The "unresolved" array: each file with its candidate starts.
std::string UnresolvedJson(const std::vector<TUnresolvedRow>& unresolved) {
  std::string j = "[";
  for (size_t i = 0; i < unresolved.size(); ++i) {
    const TUnresolvedRow& u = unresolved[i];
    j += std::string(i ? ",\n" : "\n") + "    {\"name\": " + JsonString(u.Name) + ", \"folder\": " + JsonOrNull(u.Folder) +
         ", \"size\": " + std::to_string(u.Size) + ", \"candidates\": [";
    for (size_t k = 0; k < u.Candidates.size(); ++k)
      j += std::string(k ? ", " : "") + "{\"cluster\": " + std::to_string(u.Candidates[k].first) +
           ", \"offset\": " + std::to_string(u.Candidates[k].second) + "}";
    j += "]}";
  }
  return j + (unresolved.empty() ? "]" : "\n  ]");
}

}  // namespace

void WriteFoundJson(std::ostream& out, const std::string& source, const std::vector<TFoundRow>& rows,
                    bool checkedPictures, const std::vector<TUnresolvedRow>& unresolved) {
  // "count" always equals the number of file objects that follow.
  out << "{\n  \"format\": \"quorvin-scan/1\",\n  " << JsonPathField("source", source) << ",\n  \"count\": " << rows.size()
      << ",\n  \"files\": [";
  for (size_t i = 0; i < rows.size(); ++i) out << (i ? ",\n" : "\n") << "    {" << FileJsonFields(rows[i], checkedPictures) << "}";
  out << (rows.empty() ? "]" : "\n  ]") << ",\n  \"unresolved\": " << UnresolvedJson(unresolved) << "\n}\n";
}

void WriteUnresolvedText(std::ostream& out, const std::vector<TUnresolvedRow>& unresolved) {
  if (unresolved.empty()) return;
  // Chooses singular or plural wording from the count: 1 gives "file whose", more gives "files
  // whose".
  out << "\nNot restored: " << unresolved.size() << " deleted file" << (unresolved.size() == 1 ? " whose" : "s whose")
      << " first cluster cannot be told apart (deleted on a PC, which keeps only its low 16 bits):\n";
  for (const TUnresolvedRow& u : unresolved) {
    // Shows the full card path when the folder is known, otherwise the bare name.
    out << "  " << PrintableName(u.Folder.empty() ? u.Name : CardPathOf(u.Folder, u.Name)) << " ("
        << u.Size << " bytes): ";
    if (u.Candidates.empty()) out << "no candidate start passed";
    for (size_t k = 0; k < u.Candidates.size(); ++k)
      out << (k ? ", " : "") << "cluster " << u.Candidates[k].first << " at offset " << u.Candidates[k].second;
    out << '\n';
  }
}

// Partitions are printed with a two-space indent under their disk, so the Device width adds 2 for
// them. The model lambda joins vendor and model, or uses whichever one is non-empty. The Removable
// and Readable columns use their header widths of 9 and 8.
void WriteDeviceTable(std::ostream& out, const std::vector<TDeviceInfo>& devices) {
  size_t wPath = 6, wSize = 4, wModel = 5, wLabel = 5, wFs = 4;
  auto model = [](const TDeviceInfo& d) {
    std::string m = d.Vendor.empty() ? d.Model : d.Model.empty() ? d.Vendor : d.Vendor + " " + d.Model;
    return PrintableName(m);
  };
  for (const auto& d : devices) {
    wPath = std::max(wPath, DisplayWidth(d.Path) + (d.IsPartition ? 2 : 0));
    wSize = std::max(wSize, FormatSize(d.Size).size());
    wModel = std::max(wModel, DisplayWidth(model(d)));
    wLabel = std::max(wLabel, DisplayWidth(PrintableName(d.Label)));
    wFs = std::max(wFs, d.FileSystem.size());
  }
  out << Pad("Device", wPath) << "  " << Pad("Size", wSize, true) << "  " << Pad("Model", wModel) << "  " << Pad("Label", wLabel)
      << "  " << Pad("Type", wFs) << "  Removable  Readable  Mounted on\n";
  for (const auto& d : devices) {
    std::string mounts;
    for (const auto& m : d.MountPoints) mounts += (mounts.empty() ? "" : ", ") + PrintableName(m);
    std::string line = Pad((d.IsPartition ? "  " : "") + d.Path, wPath) + "  " + Pad(FormatSize(d.Size), wSize, true) + "  " +
                       Pad(model(d), wModel) + "  " + Pad(PrintableName(d.Label), wLabel) + "  " + Pad(d.FileSystem, wFs) + "  " +
                       Pad(d.Removable ? "yes" : "no", 9) + "  " + Pad(d.Readable ? "yes" : "no", 8) + "  " + mounts;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

// Vendor, model, label, filesystem, parent and a zero size become null. mountpoints is always an
// array, possibly empty.
void WriteDeviceJson(std::ostream& out, const std::vector<TDeviceInfo>& devices) {
  out << "{\n  \"format\": \"quorvin-devices/1\",\n  \"devices\": [";
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    out << (i ? ",\n" : "\n") << "    {\"device\": " << JsonString(d.Path) << ", \"parent\": " << JsonOrNull(d.Parent)
        << ", \"size\": " << NumberOrNull(d.Size) << ", \"vendor\": " << JsonOrNull(d.Vendor) << ", \"model\": " << JsonOrNull(d.Model)
        << ", \"label\": " << JsonOrNull(d.Label) << ", \"filesystem\": " << JsonOrNull(d.FileSystem)
        << ", \"removable\": " << (d.Removable ? "true" : "false") << ", \"readable\": " << (d.Readable ? "true" : "false")
        << ", \"mountpoints\": [";
    for (size_t k = 0; k < d.MountPoints.size(); ++k) out << (k ? ", " : "") << JsonString(d.MountPoints[k]);
    out << "]}";
  }
  out << (devices.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

void WriteRestoreJson(std::ostream& out, const std::string& source, const std::string& folder,
                      const std::vector<TRestoredRow>& rows, const std::string& hashName, int chosen, bool stopped,
                      const std::vector<TUnresolvedRow>& unresolved) {
  // The hash name "none" turns hash_algorithm into null.
  const bool hashed = hashName != "none";
  out << "{\n  \"format\": \"quorvin-restore/1\",\n  " << JsonPathField("source", source) << ",\n  "
      << JsonPathField("folder", folder) << ",\n  \"hash_algorithm\": " << (hashed ? JsonString(hashName) : "null")
      << ",\n  \"chosen\": " << chosen << ",\n  \"stopped\": " << (stopped ? "true" : "false") << ",\n  \"files\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // Each restored file reuses the scan's fields with checkedPictures false, so "damaged" is
    // always null here. The restore's own fields follow: path is null when nothing was written,
    // with a path_bytes twin when it is not UTF-8.
    out << (i ? ",\n" : "\n") << "    {" << FileJsonFields(r.Found, false) << ", ";
    if (r.Path.empty()) out << "\"path\": null";
    else out << JsonPathField("path", r.Path);
    out << ", \"complete\": " << (r.Complete ? "true" : "false") << ", \"error\": " << JsonOrNull(r.Error)
        << ", \"hash\": " << JsonOrNull(r.Hash) << ", \"skipped\": " << (r.Skipped ? "true" : "false") << "}";
  }
  out << (rows.empty() ? "]" : "\n  ]") << ",\n  \"unresolved\": " << UnresolvedJson(unresolved) << "\n}\n";
}

void WriteRestoreText(std::ostream& out, const std::vector<TRestoredRow>& rows, const std::string& hashName) {
  for (const auto& r : rows) {
    // Skipped takes precedence over a written path, and a row with neither prints its Error. The
    // hash is appended only when one was computed.
    if (r.Skipped)
      out << PrintableName(r.Name) << ": skipped, " << PrintableName(r.Path) << " is the same file" << '\n';
    else if (!r.Path.empty())
      out << PrintableName(r.Name) << " -> " << PrintableName(r.Path) << (r.Complete ? "" : "  (incomplete)")
          << (r.Hash.empty() ? std::string() : "  " + hashName + " " + r.Hash) << '\n';
    else
      out << PrintableName(r.Name) << ": not restored (" << r.Error << ")\n";
  }
}

void WriteImageJson(std::ostream& out, const TImageSummary& s) {
  out << "{\n  \"format\": \"quorvin-image/1\",\n  " << JsonPathField("source", s.Source) << ",\n  "
      << JsonPathField("image", s.Image) << ",\n  " << JsonPathField("map", s.Map) << ",\n  \"size\": " << s.Size
      << ",\n  \"complete\": " << (s.Complete ? "true" : "false") << ",\n  \"trailer\": " << (s.Trailer ? "true" : "false")
      << ",\n  \"read_bytes\": " << s.ReadBytes << ",\n  \"unreadable_bytes\": " << s.UnreadableBytes
      << ",\n  \"untried_bytes\": " << s.UntriedBytes << ",\n  \"image_sha256\": " << JsonOrNull(s.ImageSha256)
      << ",\n  \"card_sha256\": " << JsonOrNull(s.CardSha256) << ",\n  \"started\": " << JsonString(IsoUtcTime(s.Started))
      << ",\n  \"finished\": " << JsonString(IsoUtcTime(s.Finished)) << "\n}\n";
}

void WriteImageSummary(std::ostream& out, const TImageSummary& s) {
  // A complete image reports the card size; an incomplete one reports how much was read out of the
  // total. The SHA-256 lines appear only when those sums were set.
  if (s.Complete)
    out << "Saved " << s.Source << " (" << FormatSize(s.Size) << ") as the card image " << PrintableName(s.Image)
        << (s.Trailer ? ", with its information trailer" : ", a plain copy without trailer") << ".\n";
  else
    out << "Kept what was read of " << s.Source << " in " << PrintableName(s.Image) << " (" << FormatSize(s.ReadBytes) << " of "
        << FormatSize(s.Size) << ").\n";
  if (s.UnreadableBytes > 0)
    out << s.UnreadableBytes << " bytes could not be read and are zeros in the image; the map "
        << PrintableName(s.Map) << " lists them.\n";
  else
    out << "Every byte read; the map is " << PrintableName(s.Map) << ".\n";
  if (!s.ImageSha256.empty()) out << "SHA-256 of the image: " << s.ImageSha256 << '\n';
  if (!s.CardSha256.empty()) out << "SHA-256 of the card:  " << s.CardSha256 << '\n';
}

}  // namespace XRecover
