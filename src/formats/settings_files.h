// Settings files: a component's published properties as a whole file in any object text form.
#pragma once

#include "core/components.h"
#include "platform/stream.h"

namespace XCore {

// Load reads the whole stream in any object text form (object_text.h); a form text's first line
// becomes "object " + name + ": " + class (or "object " + class without a name), so that a file
// written by another component loads into this one. Save writes the component as indented XML,
// zlib-compressed when asked. Both answer false on any failure.
bool LoadComponentFromStream(TXComponent* comp, XPlatform::TStream& stream);
bool SaveComponentToStream(TXComponent* comp, XPlatform::TStream& stream, bool compressed);

}  // namespace XCore
