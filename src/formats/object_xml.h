// Objects as XML, written through their published properties and read back into existing objects:
//   <?xml version="1.0" encoding="UTF-8"?>CR LF
//   <objects><o name="">                      the top object ("name" only for a component)
//     <p name="Prop">value</p>                a simple property
//     <o name="Prop">...</o>                  an object property
//     <i name="display name">...</i>          one per item when the object is a collection
//   </o></objects>
#pragma once

#include <string>

#include "core/object_bases.h"

namespace XCore {

// The XML form of an object. The top "o" carries name="..." when hasName.
std::string WriteObjectXml(const TXObject* obj, const std::string& name, bool hasName, bool indent = false);
// Reads the top object of the text into obj (nothing is created; unknown names are passed over).
bool ReadObjectXml(TXObject* obj, const std::string& text);
// The text of the top object's simple property of that name (empty when none).
std::string XmlTopProperty(const std::string& text, const std::string& name);

}  // namespace XCore
