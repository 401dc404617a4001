// The form-text object reader on untrusted text (and on zlib-wrapped text).
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/filer_base.h"
#include "formats/object_text.h"
#include "formats/object_form_text.h"
#include "formats/stored_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace XCore;
  std::string raw(reinterpret_cast<const char*>(data), size);
  std::string text = "object " + raw;
  TXStreamBox* box = XCreate<TXStreamBox>(nullptr);
  ReadObjectFormText(box, text);
  XFree(box);
  TXDataIndex* index = XCreate<TXDataIndex>();
  DeserializeInto(index, text);
  DeserializeInto(index, raw);  // anything else is tried as a zlib stream
  XFree(index);
  TXImagesBox* images = XCreate<TXImagesBox>(nullptr);
  ReadObjectFormText(images, text);
  XFree(images);
  if (TXPersistent* made = DeserializeNew(text)) XFree(made);
  return 0;
}
