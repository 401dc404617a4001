/*
 * Holds helpers shared by the form-text and XML code. Binary properties are found through
 * IXBinaryProperties and moved through an in-memory stream, and simple properties are set from
 * text with failures swallowed.
 */
#include "formats/object_properties.h"

#include "formats/compression.h"

namespace XCore {

std::vector<TXBinaryProperty> BinaryProps(const TXObject* obj) {
  std::vector<TXBinaryProperty> props;
  // An object without the interface yields an empty list.
  if (auto* b = dynamic_cast<IXBinaryProperties*>(const_cast<TXObject*>(obj))) b->DefineBinaryProperties(props);
  return props;
}

std::string WrittenBinary(const TXBinaryProperty& p) {
  TXStringStream s;
  p.Write(s);
  return s.DataString();
}

bool ReadBinary(TXObject* obj, const std::string& name, const std::string& bytes) {
  for (auto& p : BinaryProps(obj)) {
    // Names are compared with XSameText, and the first readable match takes the bytes.
    if (p.Read && XSameText(p.Name, name)) {
      TXStringStream s(bytes);
      p.Read(s);
      return true;
    }
  }
  return false;
}

void SetSimple(TXObject* obj, const TXPropInfo* pi, const std::string& text) {
  if (pi->ReadOnly) return;
  try {
    if (pi->Kind == TXPropKind::StringList) {
      pi->SetLines(obj, XTextToLines(text));
      return;
    }
    // When the text is rejected, integer and double properties fall back to 0, and other kinds
    // keep their value.
    if (pi->SetText(obj, text)) return;
    if (pi->Kind == TXPropKind::Integer || pi->Kind == TXPropKind::Int64)
      pi->SetOrd(obj, 0);
    else if (pi->Kind == TXPropKind::Double)
      pi->SetFloat(obj, 0);
  } catch (...) {
    // A value that cannot be set is passed over.
  }
}

}  // namespace XCore
