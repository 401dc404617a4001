// A small XML writer for the object forms (elements without indentation, or one per
// line indented by depth) and helpers for reading them with Qt's DOM classes.
#pragma once

#include <QDomElement>

#include <string>
#include <utility>
#include <vector>

namespace XCore {

// "&", "<", ">", '"', CR and the other control characters but tab and line feed escaped (as
// character references) so that the text reads back byte for byte through ParseXml and the
// element helpers below.
std::string XmlEscape(const std::string& s);

class TXMLWriter {
public:
  explicit TXMLWriter(bool indent = false) : FIndent(indent) {}
  // The declaration (version "1.0", encoding "UTF-8") and a CR LF.
  void Declaration();
  // <name attr="value"> (attribute only when hasAttr).
  void Open(const std::string& name, const std::string& attrName = {}, const std::string& attrValue = {},
            bool hasAttr = false);
  void Close();
  // <name attr="value">text</name>
  void Element(const std::string& name, const std::string& attrName, const std::string& attrValue,
               const std::string& text);
  const std::string& Text() const { return FOut; }

private:
  void Pad();
  bool FIndent;
  std::string FOut;
  std::vector<std::pair<std::string, bool>> FStack;  // name, has children
};

// Element helpers over QDom (UTF-8 in and out); they give back the control characters that
// ParseXml stood in for.
std::string DomAttr(const QDomElement& e, const char* name);
std::string DomText(const QDomElement& e);
// Parses an XML text; false when it is not well-formed. Character references to control
// characters are accepted.
bool ParseXml(const std::string& text, QDomDocument& doc);

// Hexadecimal form of bytes (upper case) and back; false on a bad digit or odd length.
std::string BytesToHex(const std::string& bytes);
bool HexToBytes(const std::string& hex, std::string& bytes);

}  // namespace XCore
