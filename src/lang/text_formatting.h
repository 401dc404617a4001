// Filling in a text's "%s" markers, as the language data writes them.
#pragma once

#include <QString>
#include <initializer_list>

namespace XLumen {

// The text with each "%s" replaced by the next argument, in order. What is put in is never
// searched again, so an argument that holds "%s" (a file name) stays as it is. "%%" gives "%"
// (so a text can show "%s" itself); a "%s" left without an argument stays as written, and
// arguments without a "%s" are dropped.
QString XFormatText(const QString& text, std::initializer_list<QString> arguments);

}  // namespace XLumen
