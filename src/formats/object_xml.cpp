/*
 * Writes an object as nested XML elements through its published properties, and reads such XML
 * back into an existing object. WriteXmlObject and ReadXmlObject recurse through object properties
 * (o elements) and collection items (i elements), both bounded by kMaxDepth. Simple properties and
 * hex-encoded binary properties become p elements. Reading applies properties in document order
 * and rebuilds a collection's items after all its other children.
 */
#include "formats/object_xml.h"

#include <QDomDocument>

#include "formats/object_properties.h"
#include "formats/xml_writer.h"

namespace XCore {

namespace {

constexpr int kMaxDepth = kObjectTextMaxDepth;

void WriteXmlObject(TXMLWriter& w, const TXObject* obj, const char* tag, const std::string& name, bool hasName,
                    int depth) {
  w.Open(tag, "name", name, hasName);
  // Past the depth bound the element is still opened and closed, only empty, so the output stays
  // well formed.
  if (depth < kMaxDepth) {
    for (const TXPropInfo* pi : obj->ClassType()->Properties()) {
      if (!pi->IsStored(obj)) continue;
      // Non-simple properties are written as nested o elements whether or not they are default; a
      // null object is left out.
      if (!pi->IsSimple()) {
        const TXObject* o = pi->GetObject(obj);
        if (o) WriteXmlObject(w, o, "o", pi->Name, true, depth + 1);
        continue;
      }
      if (pi->IsDefault(obj)) continue;
      w.Element("p", "name", pi->Name, pi->GetText(obj));
    }
    for (auto& bp : BinaryProps(obj))
      if (bp.Write) w.Element("p", "name", bp.Name, BytesToHex(WrittenBinary(bp)));
    if (auto* coll = dynamic_cast<const TXCollection*>(obj))
      for (TXCollectionItem* it : coll->ItemList()) WriteXmlObject(w, it, "i", it->GetDisplayName(), true, depth + 1);
  }
  w.Close();
}

void ReadXmlObject(TXObject* obj, const QDomElement& elem, int depth) {
  if (depth > kMaxDepth) return;
  const TXClass* cls = obj->ClassType();
  // Item elements are gathered first and applied after the properties.
  std::vector<QDomElement> items;
  for (QDomElement c = elem.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
    const QString tag = c.tagName();
    if (tag == QLatin1String("i")) {
      items.push_back(c);
      continue;
    }
    std::string name = DomAttr(c, "name");
    const TXPropInfo* pi = cls->Props(name);
    if (tag == QLatin1String("p")) {
      if (pi && pi->IsSimple()) {
        SetSimple(obj, pi, DomText(c));
      } else if (!pi) {
        std::string bytes;
        if (HexToBytes(DomText(c), bytes)) ReadBinary(obj, name, bytes);
      }
    } else if (tag == QLatin1String("o")) {
      if (pi && !pi->IsSimple()) {
        TXObject* sub = pi->GetObject(obj);
        if (sub) ReadXmlObject(sub, c, depth + 1);
      }
    }
  }
  if (auto* coll = dynamic_cast<TXCollection*>(obj)) {
    // Clear followed by Add rebuilds the items in document order; a null from Add stops the loop.
    coll->Clear();
    for (const QDomElement& e : items) {
      TXCollectionItem* it = coll->Add();
      if (!it) break;
      it->SetDisplayName(DomAttr(e, "name"));
      ReadXmlObject(it, e, depth + 1);
    }
  }
}

}  // namespace

std::string WriteObjectXml(const TXObject* obj, const std::string& name, bool hasName, bool indent) {
  TXMLWriter w(indent);
  w.Declaration();
  w.Open("objects");
  // A null obj gives an objects element with no child.
  if (obj) WriteXmlObject(w, obj, "o", name, hasName, 0);
  w.Close();
  return w.Text();
}

bool ReadObjectXml(TXObject* obj, const std::string& text) {
  if (!obj) return false;
  try {
    QDomDocument doc;
    if (!ParseXml(text, doc)) return false;
    QDomElement root = doc.documentElement();
    // The root must be objects and must contain an o child; otherwise nothing is read.
    if (root.tagName() != QLatin1String("objects")) return false;
    QDomElement o = root.firstChildElement(QStringLiteral("o"));
    if (o.isNull()) return false;
    ReadXmlObject(obj, o, 0);
    return true;
  } catch (...) {
    return false;
  }
}

std::string XmlTopProperty(const std::string& text, const std::string& name) {
  QDomDocument doc;
  if (!ParseXml(text, doc)) return {};
  // Looks only at the direct p children of the first o, and returns the first match by name.
  QDomElement o = doc.documentElement().firstChildElement(QStringLiteral("o"));
  for (QDomElement c = o.firstChildElement(QStringLiteral("p")); !c.isNull();
       c = c.nextSiblingElement(QStringLiteral("p")))
    if (DomAttr(c, "name") == name) return DomText(c);
  return {};
}

}  // namespace XCore
