// Window texts: the main program's from the numbered language table, the uninstaller's from its
// keyed table (which the uninstaller hands over with XSetKeyedTable at start).
#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "lang/keyed_table.h"
#include "lang/language_table.h"
#include "lang/text_formatting.h"

namespace XLumen {

// The text with that identifier in the current language table.
QString XText(uint32_t id);
// A button's text as it reads, without its keyboard mnemonic ("&About" gives "About", "&&" gives
// "&"): for window titles that share a button's text, and for measuring.
QString XWithoutMnemonic(const QString& text);
// The text with that identifier with its "%s" markers filled in (XFormatText).
inline QString XTextFormat(uint32_t id, std::initializer_list<QString> arguments) {
  return XFormatText(XText(id), arguments);
}
inline QString XTextFormat(uint32_t id, const QString& argument) { return XTextFormat(id, {argument}); }

// The keyed table the uninstaller's windows read (not owned; null: none).
void XSetKeyedTable(const Keyed::TXLg* table);
const Keyed::TXLg* XKeyedTable();
// The keyed text of that kind letter ("c" captions, "t" texts, "m" messages); empty without a table.
QString XKeyedText(char kind, const std::string& key);

// The application's title, for windows without a caption of their own.
QString XAppTitle();

}  // namespace XLumen
