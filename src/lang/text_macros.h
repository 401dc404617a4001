// Text functions and the text-macro expander: a text passes through the registered functions,
// then its markers ("<now>", "<low>", "<up>", "<short>", "<reg>") are applied.
#pragma once

#include <functional>
#include <string>

#include "core/object_bases.h"

namespace XCore {

// One registered text function: takes a text, answers a new text.
class TXTextFunction : public TXObject {
  X_CLASS(TXTextFunction, TXObject)
  explicit TXTextFunction(std::function<std::string(const std::string&)> fn = {}) : Function(std::move(fn)) {}
  virtual std::string Execute(const std::string& text) const { return Function ? Function(text) : text; }
  std::function<std::string(const std::string&)> Function;
};

// Appends a function to the process-wide list and answers its object.
TXTextFunction* RegisterTextFunction(std::function<std::string(const std::string&)> fn);
// Removes the object (by identity) and frees it; unknown objects are left alone.
void UnregisterTextFunction(TXTextFunction* fn);

// Passes the text through the registered functions, then applies the markers "<now>", "<low>",
// "<up>", "<short>" and "<reg>" (each looked for with its exact letters; every occurrence in any
// letter case is replaced). On Linux a path after "<short>" stays as it is.
std::string ExpandMacros(const std::string& text);
// "<now>" against a given local date-time (days since 1899-12-30), for tests.
std::string ExpandMacrosAt(const std::string& text, double now);

// The current local date-time as days since 1899-12-30 with the fraction of the day.
double XNowDateTime();

}  // namespace XCore
