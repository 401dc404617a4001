// What the object text forms share: published properties read from and written as text, binary
// properties, and the bound on nesting that keeps a hostile text from recursing without end.
#pragma once

#include <string>
#include <vector>

#include "core/publishing.h"
#include "formats/stored_data.h"

namespace XCore {

constexpr int kObjectTextMaxDepth = 64;  // nesting of objects, items and values

// The binary properties an object defines (none when it defines none).
std::vector<TXBinaryProperty> BinaryProps(const TXObject* obj);
// The bytes a binary property writes.
std::string WrittenBinary(const TXBinaryProperty& p);
// Reads bytes into the binary property of that name; false when there is none.
bool ReadBinary(TXObject* obj, const std::string& name, const std::string& bytes);
// Sets a simple property from text; numbers that do not parse read as 0, and a value that cannot
// be set is passed over.
void SetSimple(TXObject* obj, const TXPropInfo* pi, const std::string& text);

}  // namespace XCore
