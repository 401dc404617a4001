// Objects as form text (the uninstaller's form), written through their published properties and
// read back into existing objects:
//   object TXObjectComponent
//     ObjClassName = 'TXLgProject'
//     Obj.LgID = 9
//     Obj.DataIndex = <
//       item
//         Name = 'Words'
//       end>
//   end
#pragma once

#include <string>

#include "core/object_bases.h"

namespace XCore {

// The form text of an object: "object Name: Class" (or "object Class" without a name).
std::string WriteObjectFormText(const TXObject* obj, const std::string& name);
// Reads the top object of the text into obj (nothing is created; unknown names are passed over).
bool ReadObjectFormText(TXObject* obj, const std::string& text);
// The text of the top object's property of that name (empty when none or unreadable).
std::string FormTextTopProperty(const std::string& text, const std::string& name);

}  // namespace XCore
