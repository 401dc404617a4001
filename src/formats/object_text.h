// Serialised objects: an object carried by a TXObjectComponent, written in either object text
// form (object_xml.h, object_form_text.h) and read back from either, also when the text is
// wrapped in a zlib stream; objects are created by the class the text names.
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

// An object text larger than this is no object text.
constexpr int64_t kMaxObjectText = int64_t(64) << 20;

// Reads the top object of a text in either form, or of a zlib stream holding one of them, into
// obj (nothing is created; unknown names are passed over).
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

// The text of a serialised object with a zlib wrapper removed (bounded); empty when it is none.
std::string UnwrapObjectText(const std::string& text);

}  // namespace XCore
