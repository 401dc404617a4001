// Object texts. An object is written through its published properties either as XML
// (the main program's form) or as form text (the uninstaller's), and read back from either, also
// when the text is wrapped in a zlib stream.
//
// XML form (no indentation unless asked):
//   <?xml version="1.0" encoding="UTF-8"?>CR LF
//   <objects><o name="">                      the top object ("name" only for a component)
//     <p name="Prop">value</p>                a simple property
//     <o name="Prop">...</o>                  an object property
//     <i name="display name">...</i>          one per item when the object is a collection
//   </o></objects>
// Form text:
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

#include "core/components.h"
#include "platform/stream.h"

namespace XCore {

// Carries one object for serialisation: its class name and the object.
// Published: ObjClassName, Obj.
class TXObjectComponent : public TXComponent {
  X_CLASS(TXObjectComponent, TXComponent)
  explicit TXObjectComponent(TXComponent* owner = nullptr) : TXComponent(owner) {}

  std::string GetObjClassName() const { return FObjClassName; }
  // Looks the class up among the registered classes (ObjClass() is null when it is unknown).
  void SetObjClassName(const std::string& name);
  TXPersistent* GetObj() const { return FObj; }
  // Also sets the class name from the object. The object is not owned.
  void SetObj(TXPersistent* obj);
  const TXClass* ObjClass() const { return FObjClass; }

private:
  std::string FObjClassName;
  const TXClass* FObjClass = nullptr;
  TXPersistent* FObj = nullptr;
};

enum class TXTextForm { Unknown, FormText, Xml };

// "objec" = form text; "<?xml" or a UTF-8 byte-order mark followed by "<?" = XML.
TXTextForm DetectTextForm(const std::string& text);

// The XML form of an object. The top "o" carries name="..." when hasName.
std::string WriteObjectXml(const TXObject* obj, const std::string& name, bool hasName, bool indent = false);
// The form text of an object: "object Name: Class" (or "object Class" without a name).
std::string WriteObjectFormText(const TXObject* obj, const std::string& name);

// Read the top object of a text into obj (nothing is created; unknown names are passed over).
bool ReadObjectXml(TXObject* obj, const std::string& text);
bool ReadObjectFormText(TXObject* obj, const std::string& text);
// Either form, or a zlib stream holding one of them.
bool ReadObjectText(TXObject* obj, const std::string& text);

// Serialised objects (a TXObjectComponent around the object).
std::string SerializeObject(TXPersistent* obj, TXTextForm form = TXTextForm::Xml);
// Reads a serialised object into an existing object. The class named in the text must be
// registered.
bool DeserializeInto(TXPersistent* obj, const std::string& text);
// Creates the object the text names and reads it. With a collection the item is added to it
// first and removed again when reading fails. Null on failure.
TXPersistent* DeserializeNew(const std::string& text, TXCollection* collection = nullptr);
// The class name a serialised object text names (empty when none).
std::string SerializedClassName(const std::string& text);

// Settings files. Load reads the whole stream in any of the forms above; a form text's first line
// becomes "object " + name + ": " + class (or "object " + class without a name), so that a file
// written by another component loads into this one. Save writes the component as indented XML,
// zlib-compressed when asked. Both answer false on any failure.
bool LoadComponentFromStream(TXComponent* comp, XPlatform::TStream& stream);
bool SaveComponentToStream(TXComponent* comp, XPlatform::TStream& stream, bool compressed);

// The text of a serialised object with a zlib wrapper removed (bounded); empty when it is none.
std::string UnwrapObjectText(const std::string& text);

}  // namespace XCore
