// Persisting published properties in the registry store, registry reads with
// defaults, and the lookup of a file class's open command.
//
// Registry layout of an object stored under key K ("Software\Belvanta\Quorvin\Undelete\"):
//   * one string value per stored simple property, holding its text form ("True", "9", "[a,b]");
//   * one subkey K + name + "\" per object property, in the same layout;
//   * for a collection property, only item subkeys "Item0", "Item1", ... each holding one item.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/object_bases.h"
#include "platform/registry_store.h"

namespace XCore {

// Loads obj from key K of the current user's root. For every value: a 32-bit integer value is
// taken as its decimal text, any other as a string, and set on the property of that name (a
// name may be a path: "Sub:Prop" names an owned component, "A.B" walks object properties,
// "Items[2]" an item of a collection property). Values that fit no property are skipped. Then
// every subkey in the store's listing order: for a collection, a new item loaded from it; else
// the object property of that name loaded from it. False when the key cannot be opened or the
// walk fails (values already set stay set).
bool LoadObjectFromRegistry(TXObject* obj, const std::string& key,
                            XPlatform::TRegRoot root = XPlatform::TRegRoot::CurrentUser);
// Writes obj's stored published properties under K (created when absent). A collection property
// replaces its whole subkey. False on any failure.
bool SaveObjectToRegistry(TXObject* obj, const std::string& key,
                          XPlatform::TRegRoot root = XPlatform::TRegRoot::CurrentUser);

// Sets one property by path (see LoadObjectFromRegistry). False when the path leads nowhere or the
// text does not convert.
bool SetPropertyPath(TXObject* obj, const std::string& path, const std::string& text);

// The value when it exists and reads as that type, else the default; never raises.
int32_t ReadIntegerDefault(const XPlatform::TRegistry& reg, const std::string& name, int32_t def);
std::string ReadStringDefault(const XPlatform::TRegistry& reg, const std::string& name, const std::string& def);

// Looks up "<class>\shell\open\command" under the current user's "Software\Classes\", then under
// the classes root, and splits its default value into the program and its parameters.
bool FindOpenCommand(const std::string& extensionClass, std::string& program, std::string& parameters);
// The splitting alone.
void SplitOpenCommand(const std::string& command, std::string& program, std::string& parameters);

}  // namespace XCore
