#include "formats/xml_writer.h"

#include <QDomDocument>

namespace XCore {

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
      default: out += c;
    }
  }
  return out;
}

void TXMLWriter::Declaration() { FOut += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"; }

void TXMLWriter::Pad() {
  if (!FIndent) return;
  if (!FOut.empty() && FOut.back() != '\n') FOut += "\r\n";
  FOut.append(FStack.size() * 2, ' ');
}

void TXMLWriter::Open(const std::string& name, const std::string& attrName, const std::string& attrValue,
                      bool hasAttr) {
  if (!FStack.empty()) FStack.back().second = true;
  Pad();
  FOut += "<" + name;
  if (hasAttr) FOut += " " + attrName + "=\"" + XmlEscape(attrValue) + "\"";
  FOut += ">";
  FStack.emplace_back(name, false);
}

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
  FOut += "<" + name + " " + attrName + "=\"" + XmlEscape(attrValue) + "\">" + XmlEscape(text) + "</" + name + ">";
}

std::string DomAttr(const QDomElement& e, const char* name) {
  QByteArray b = e.attribute(QString::fromLatin1(name)).toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string DomText(const QDomElement& e) {
  QByteArray b = e.text().toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

bool ParseXml(const std::string& text, QDomDocument& doc) {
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
