/*
 * Loads a component's properties from the rest of a stream and saves them as indented XML,
 * zlib-compressed when asked. Load reads everything from the current position. When no known form
 * is detected it tries UnwrapObjectText and keeps that result only if it is a recognized form. It
 * then rewrites a leading "object" line to this component's name and class before handing the text
 * to ReadObjectText.
 */
#include "formats/settings_files.h"

#include "formats/compression.h"
#include "formats/object_text.h"
#include "formats/object_xml.h"

namespace XCore {

bool LoadComponentFromStream(TXComponent* comp, XPlatform::TStream& stream) {
  if (!comp) return false;
  try {
    std::string text;
    int64_t n = stream.GetSize() - stream.GetPosition();
    if (n > kMaxObjectText) return false;
    if (n > 0) {
      text.resize(static_cast<size_t>(n));
      stream.ReadBuffer(text.data(), n);
    }
    if (DetectTextForm(text) == TXTextForm::Unknown) {
      std::string inner = UnwrapObjectText(text);
      if (DetectTextForm(inner) != TXTextForm::Unknown) text = inner;
    }
    // The remainder of the original first line is dropped; text with no line end becomes just the
    // new header plus "\r\nend".
    if (text.compare(0, 6, "object") == 0) {
      size_t eol = text.find_first_of("\r\n");
      std::string head = "object " + (comp->Name().empty() ? comp->ClassName() : comp->Name() + ": " + comp->ClassName());
      text = head + (eol == std::string::npos ? std::string("\r\nend") : text.substr(eol));
    }
    return ReadObjectText(comp, text);
  } catch (...) {
    return false;
  }
}

bool SaveComponentToStream(TXComponent* comp, XPlatform::TStream& stream, bool compressed) {
  if (!comp) return false;
  try {
    std::string text = WriteObjectXml(comp, comp->Name(), true, true);
    if (compressed) text = ZCompress(text);
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace XCore
