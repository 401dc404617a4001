// Qt's own texts (standard buttons, file and colour dialogs) in the program's language: qtbase's
// translation of the language is installed next to the program's own tables.
#pragma once

#include <cstdint>
#include <string>

namespace XLumen {

// The ISO 639 code of a language table's language identifier (0x041A, or 9 for a primary
// language alone); empty when it is unknown.
std::string XQtLanguageOf(int64_t lgID);
// Installs qtbase's translation for lgID in place of the one installed before; English and
// languages Qt has no translation for leave Qt's English texts. Answers whether one is installed.
bool XLoadQtTranslations(int64_t lgID);

}  // namespace XLumen
