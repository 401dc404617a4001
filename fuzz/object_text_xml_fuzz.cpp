// The XML object reader on untrusted text: read into objects with simple, object, collection and
// binary properties, and create objects by the class the text names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/filer_base.h"
#include "formats/object_text.h"
#include "formats/object_xml.h"
#include "formats/stored_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace XCore;
  std::string text = "<?xml";
  text.append(reinterpret_cast<const char*>(data), size);
  TXStreamBox* box = XCreate<TXStreamBox>(nullptr);
  ReadObjectXml(box, text);
  XFree(box);
  TXDataIndex* index = XCreate<TXDataIndex>();
  DeserializeInto(index, text);
  XFree(index);
  TXImagesBox* images = XCreate<TXImagesBox>(nullptr);
  ReadObjectXml(images, text);
  XFree(images);
  if (TXPersistent* made = DeserializeNew(text)) XFree(made);
  return 0;
}
