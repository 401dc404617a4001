/*
 * Serialises an object by wrapping it in a TXObjectComponent, whose published ObjClassName and Obj
 * properties carry the class name and the object's own properties, as form text or XML. Reading
 * detects the form from the first bytes. When neither form matches, it inflates the text as a zlib
 * stream and detects again. Deserialising first takes the class name from the text and requires a
 * registered class. It then reads the whole component back over a component that already carries
 * the target object.
 */
#include "formats/object_text.h"

#include "core/publishing.h"
#include "formats/compression.h"
#include "formats/object_form_text.h"
#include "formats/object_xml.h"

namespace XCore {

// --- TXObjectComponent -------------------------------------------------------------------------------------

X_PUBLISHED(TXObjectComponent) {
  p.Prop("ObjClassName", &TXObjectComponent::GetObjClassName, &TXObjectComponent::SetObjClassName);
  p.Prop("Obj", &TXObjectComponent::GetObj, &TXObjectComponent::SetObj);
}

void TXObjectComponent::SetObjClassName(const std::string& name) {
  FObjClassName = name;
  // An unknown name leaves FObjClass null, and DeserializeInto checks for that.
  FObjClass = FindClass(name);
}

void TXObjectComponent::SetObj(TXPersistent* obj) {
  FObj = obj;
  // A null object leaves the previous class name and class in place.
  if (obj) {
    FObjClassName = obj->ClassName();
    FObjClass = obj->ClassType();
  }
}

// --- serialised objects -------------------------------------------------------------------------------------

TXTextForm DetectTextForm(const std::string& text) {
  // Only the first five bytes are compared, so any text beginning "objec" counts as form text.
  if (text.compare(0, 5, "objec") == 0) return TXTextForm::FormText;
  if (text.compare(0, 5, "<?xml") == 0) return TXTextForm::Xml;
  if (text.compare(0, 5, "\xEF\xBB\xBF<?") == 0) return TXTextForm::Xml;
  return TXTextForm::Unknown;
}

std::string UnwrapObjectText(const std::string& text) {
  std::string out;
  // Output is bounded by kMaxObjectText. A failed inflate gives an empty string, which
  // DetectTextForm reports as Unknown.
  if (!ZDecompress(text, out, kMaxObjectText)) return {};
  return out;
}

bool ReadObjectText(TXObject* obj, const std::string& text) {
  switch (DetectTextForm(text)) {
    case TXTextForm::FormText: return ReadObjectFormText(obj, text);
    case TXTextForm::Xml: return ReadObjectXml(obj, text);
    default: break;
  }
  std::string inner = UnwrapObjectText(text);
  switch (DetectTextForm(inner)) {
    case TXTextForm::FormText: return ReadObjectFormText(obj, inner);
    case TXTextForm::Xml: return ReadObjectXml(obj, inner);
    default: return false;
  }
}

std::string SerializeObject(TXPersistent* obj, TXTextForm form) {
  TXObjectComponent comp;
  comp.SetObj(obj);
  // Form text is written without a top-level name.
  if (form == TXTextForm::FormText) return WriteObjectFormText(&comp, {});
  return WriteObjectXml(&comp, comp.Name(), true, false);
}

std::string SerializedClassName(const std::string& raw) {
  std::string text = raw;
  TXTextForm form = DetectTextForm(text);
  // The raw text is tried first; only an unrecognised form is inflated.
  if (form == TXTextForm::Unknown) {
    text = UnwrapObjectText(raw);
    form = DetectTextForm(text);
  }
  if (form == TXTextForm::Xml) return XmlTopProperty(text, "ObjClassName");
  if (form == TXTextForm::FormText) return FormTextTopProperty(text, "ObjClassName");
  return {};
}

bool DeserializeInto(TXPersistent* obj, const std::string& text) {
  if (!obj) return false;
  std::string cls = SerializedClassName(text);
  // The named class must be registered before anything is read.
  if (cls.empty() || !FindClass(cls)) return false;
  TXObjectComponent comp;
  comp.SetObj(obj);
  if (!ReadObjectText(&comp, text)) return false;
  // The read must leave a known class and the component still carrying obj. An ObjClassName in the
  // text that names an unknown class leaves ObjClass null.
  return comp.ObjClass() != nullptr && comp.GetObj() == obj;
}

TXPersistent* DeserializeNew(const std::string& text, TXCollection* collection) {
  const TXClass* cls = FindClass(SerializedClassName(text));
  // Only a registered class that can create instances is used.
  if (!cls || !cls->CanCreate()) return nullptr;
  TXObject* made = nullptr;
  try {
    if (collection) {
      // Only the collection's own item class: any other registered item class would be taken for
      // one and its fields read as the expected ones.
      const TXClass* itemClass = collection->ItemClass();
      // The class must inherit from the collection's item class.
      if (!itemClass || !cls->InheritsFrom(itemClass)) return nullptr;
      made = cls->Create(collection);
    } else {
      made = cls->Create(nullptr);
    }
  } catch (...) {
    return nullptr;
  }
  // A created object that is not a TXPersistent is freed and null is returned.
  auto* p = dynamic_cast<TXPersistent*>(made);
  if (!p) {
    XFree(made);
    return nullptr;
  }
  bool ok = false;
  try {
    ok = DeserializeInto(p, text);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    XFree(p);  // an item leaves its collection as it goes
    return nullptr;
  }
  return p;
}

}  // namespace XCore
