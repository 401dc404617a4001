/*
 * Writes XML text for the object forms and reads it back through QDom. TXMLWriter appends to one
 * string and keeps a stack of open elements, which gives the indent depth and tells whether an
 * element got children. XmlEscape turns control characters into character references. ParseXml
 * replaces those references with a private-use mark and a letter before QDom parses, and DomAttr
 * and DomText turn the marks back into bytes, so a value written here comes back byte for byte.
 */
#include "formats/xml_writer.h"

#include <QDomDocument>

namespace XCore {

namespace {

// XML 1.0 has no place for most control characters, not even as character references, so the
// reader stands each one in for a private-use mark followed by a letter ('@' + the code) before the
// parser sees the text, and the element helpers turn them back. A mark of the text itself is
// doubled on the way in.
constexpr char kMark[] = "\xEF\xA3\xBF";  // U+F8FF
constexpr size_t kMarkLen = 3;

// Tab, line feed and carriage return are allowed in XML 1.0. Every other code below 0x20 has to go
// through the mark.
bool IsBareControl(uint32_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

std::string MarkControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A mark that is already in the text is doubled, so UnmarkControls can tell it apart from a
    // marked control.
    if (text.compare(i, kMarkLen, kMark) == 0) {
      out.append(kMark).append(kMark);
      i += kMarkLen;
      continue;
    }
    if (text.compare(i, 2, "&#") == 0) {
      size_t j = i + 2;
      const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
      if (hex) ++j;
      uint32_t v = 0;
      size_t digits = 0;
      // Reads at most 8 digits, decimal or hexadecimal after x or X. For example, "&#27;" and
      // "&#x1B;" both give 27.
      for (; j < text.size() && digits < 8; ++j, ++digits) {
        const char c = text[j];
        int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      // Only a reference that ends in ';' and names a bare control or the mark's own code is
      // replaced. Others, such as "&#9;" or "&#38;", reach the parser unchanged. For 27 the output
      // is the mark followed by '@' + 27, which is '['.
      if (digits > 0 && j < text.size() && text[j] == ';' && (IsBareControl(v) || v == 0xF8FF)) {
        out.append(kMark);
        if (v == 0xF8FF)
          out.append(kMark);
        else
          out += static_cast<char>('@' + v);
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string UnmarkControls(std::string s) {
  // Text without any mark is returned as it is, without copying.
  if (s.find(kMark) == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, kMarkLen, kMark) == 0) {
      const size_t next = i + kMarkLen;
      if (s.compare(next, kMarkLen, kMark) == 0) {
        out.append(kMark);
        i = next + kMarkLen;
        continue;
      }
      // The letters '@' to '_' cover codes 0 to 31, the range MarkControls writes. A mark followed
      // by anything else is copied byte by byte unchanged.
      if (next < s.size() && s[next] >= '@' && s[next] <= '_') {
        out += static_cast<char>(s[next] - '@');
        i = next + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

std::string XmlEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      default:
        // CR is escaped above because XML parsers turn a raw CR into a line feed. Tab and line
        // feed are written as they are.
        if (IsBareControl(static_cast<unsigned char>(c)))
          out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        else
          out += c;
    }
  }
  return out;
}

void TXMLWriter::Declaration() { FOut += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"; }

// Does something only with indentation on: it starts a new line unless the output already ends at
// one, then indents two blanks per open element.
void TXMLWriter::Pad() {
  if (!FIndent) return;
  if (!FOut.empty() && FOut.back() != '\n') FOut += "\r\n";
  FOut.append(FStack.size() * 2, ' ');
}

void TXMLWriter::Open(const std::string& name, const std::string& attrName, const std::string& attrValue,
                      bool hasAttr) {
  // Marks the parent as having children, so its close goes on a line of its own.
  if (!FStack.empty()) FStack.back().second = true;
  Pad();
  FOut += "<" + name;
  if (hasAttr) FOut += " " + attrName + "=\"" + XmlEscape(attrValue) + "\"";
  FOut += ">";
  FStack.emplace_back(name, false);
}

// A Close with no element open does nothing.
void TXMLWriter::Close() {
  if (FStack.empty()) return;
  auto [name, hadChildren] = FStack.back();
  FStack.pop_back();
  // An element with children closes on a line of its own; an empty one on its own line.
  if (hadChildren) Pad();
  FOut += "</" + name + ">";
}

void TXMLWriter::Element(const std::string& name, const std::string& attrName, const std::string& attrValue,
                         const std::string& text) {
  if (!FStack.empty()) FStack.back().second = true;
  Pad();
  // Element is not pushed on the stack and needs no Close. Its attribute is always written, even
  // when empty.
  FOut += "<" + name + " " + attrName + "=\"" + XmlEscape(attrValue) + "\">" + XmlEscape(text) + "</" + name + ">";
}

std::string DomAttr(const QDomElement& e, const char* name) {
  QByteArray b = e.attribute(QString::fromLatin1(name)).toUtf8();
  return UnmarkControls(std::string(b.constData(), static_cast<size_t>(b.size())));
}

std::string DomText(const QDomElement& e) {
  QByteArray b = e.text().toUtf8();
  return UnmarkControls(std::string(b.constData(), static_cast<size_t>(b.size())));
}

// The text is marked first, so references to control characters that XML 1.0 forbids reach QDom
// only as ordinary characters.
bool ParseXml(const std::string& raw, QDomDocument& doc) {
  const std::string text = MarkControls(raw);
  QByteArray b(text.data(), static_cast<qsizetype>(text.size()));
  auto r = doc.setContent(b);
  return static_cast<bool>(r);
}

std::string BytesToHex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Whitespace between digits is skipped and both letter cases are read, so "0a 1F" gives the bytes
// 0x0A and 0x1F. A leftover single digit leaves hi set and returns false, and bytes keeps whatever
// was decoded before a failure.
bool HexToBytes(const std::string& hex, std::string& bytes) {
  bytes.clear();
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  int hi = -1;
  for (char c : hex) {
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    int v = val(c);
    if (v < 0) return false;
    if (hi < 0) {
      hi = v;
    } else {
      bytes += static_cast<char>(hi << 4 | v);
      hi = -1;
    }
  }
  return hi < 0;
}

}  // namespace XCore
