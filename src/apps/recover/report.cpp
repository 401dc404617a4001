#include "apps/recover/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace XRecover {

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when there is none.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1 < s.size() ? i + 1 : i]);
  if (n == 2 && b < 0xC2) return 0;                                   // overlong
  if (n == 3 && ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))) return 0;  // overlong, surrogate
  if (n == 4 && ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90) || b > 0xF4)) return 0;  // overlong, > U+10FFFF
  return n;
}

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

size_t DisplayWidth(const std::string& s) {
  size_t w = 0;
  for (unsigned char c : s)
    if ((c >> 6) != 2) ++w;
  return w;
}

std::string Pad(const std::string& s, size_t width, bool right = false) {
  size_t w = DisplayWidth(s);
  if (w >= width) return s;
  return right ? std::string(width - w, ' ') + s : s + std::string(width - w, ' ');
}

std::string Dims(const TFoundRow& r) {
  return r.Width > 0 && r.Height > 0 ? std::to_string(r.Width) + "x" + std::to_string(r.Height) : "";
}

}  // namespace

std::string FormatDateTime(double dt) {
  if (!(dt > 0) || dt > 2958465) return "";  // after 9999-12-31
  long days = static_cast<long>(std::floor(dt));
  long secs = std::lround((dt - days) * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    ++days;
  }
  // Civil date from days since 1899-12-30 (= day -25569 of the Unix epoch).
  long z = days - 25569 + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1;
  long m = mp + (mp < 10 ? 3 : -9);
  if (m <= 2) ++y;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ld %02ld:%02ld:%02ld", y, m, d, secs / 3600, (secs / 60) % 60, secs % 60);
  return buf;
}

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
      << Pad("Created", 19) << "  Taken\n";
  for (const auto& r : rows) {
    std::string line = Pad(std::to_string(r.Number), wNum, true) + "  " + Pad(PrintableName(r.Name), wName) + "  " +
                       Pad(PrintableName(r.ShortName), wShort) + "  " + Pad(r.How, 7) + "  " + Pad(std::to_string(r.Size), wSize, true) + "  " + Pad(Dims(r), wDims) + "  " +
                       Pad(r.Type, 4) + "  " + (checkedPictures ? Pad(r.Damaged ? "damaged" : "", 7) + "  " : "") +
                       Pad(FormatDateTime(r.Created), 19) + "  " + (r.DateTaken ? FormatDateTime(*r.DateTaken) : "");
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  }
}

void WriteFoundJson(std::ostream& out, const std::string& source, const std::vector<TFoundRow>& rows,
                    bool checkedPictures) {
  out << "{\n  " << JsonPathField("source", source) << ",\n  \"count\": " << rows.size() << ",\n  \"files\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    out << (i ? ",\n" : "\n") << "    {\"number\": " << r.Number << ", \"name\": " << JsonString(r.Name)
        << ", \"short_name\": " << (r.ShortName.empty() ? std::string("null") : JsonString(r.ShortName)) << ", \"found\": " << JsonString(r.How) << ", \"size\": " << r.Size << ", \"width\": " << r.Width
        << ", \"height\": " << r.Height << ", \"type\": " << JsonString(r.Type) << ", \"created\": ";
    const std::string created = FormatDateTime(r.Created);
    if (created.empty()) out << "null";
    else out << JsonString(created);
    out << ", \"date_taken\": " << (r.DateTaken ? JsonString(FormatDateTime(*r.DateTaken)) : std::string("null"));
    if (checkedPictures) out << ", \"damaged\": " << (r.Damaged ? "true" : "false");
    out << "}";
  }
  out << (rows.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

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

void WriteDeviceJson(std::ostream& out, const std::vector<TDeviceInfo>& devices) {
  out << "[";
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    out << (i ? ",\n" : "\n") << "  {\"device\": " << JsonString(d.Path) << ", \"parent\": " << JsonString(d.Parent)
        << ", \"size\": " << d.Size << ", \"vendor\": " << JsonString(d.Vendor) << ", \"model\": " << JsonString(d.Model)
        << ", \"label\": " << JsonString(d.Label) << ", \"filesystem\": " << JsonString(d.FileSystem)
        << ", \"removable\": " << (d.Removable ? "true" : "false") << ", \"readable\": " << (d.Readable ? "true" : "false")
        << ", \"mountpoints\": [";
    for (size_t k = 0; k < d.MountPoints.size(); ++k) out << (k ? ", " : "") << JsonString(d.MountPoints[k]);
    out << "]}";
  }
  out << (devices.empty() ? "]\n" : "\n]\n");
}

void WriteRestoreJson(std::ostream& out, const std::string& source, const std::string& folder,
                      const std::vector<TRestoredRow>& rows) {
  out << "{\n  " << JsonPathField("source", source) << ",\n  " << JsonPathField("folder", folder) << ",\n  \"files\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    out << (i ? ",\n" : "\n") << "    {\"number\": " << r.Number << ", \"name\": " << JsonString(r.Name) << ", ";
    if (r.Path.empty()) out << "\"path\": null";
    else out << JsonPathField("path", r.Path);
    out << ", \"size\": " << r.Size << ", \"complete\": " << (r.Complete ? "true" : "false");
    if (!r.Error.empty()) out << ", \"error\": " << JsonString(r.Error);
    out << "}";
  }
  out << (rows.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace XRecover
