// The language containers the programs carry, generated at build time from data/ by
// qu_make_language (library target qu_langdata).
#pragma once

#include <cstddef>

namespace XLumen {

struct TXLangBlob {
  const unsigned char* Data;
  size_t Size;
};

// The main program's English container (identity 100, 7000, 500, 0, 0, "Language").
TXLangBlob UndeleteEnglish();
// The uninstaller's English and Croatian containers (identity 100, 112, 400, 0, 0, "Language").
TXLangBlob UninstallerEnglish();
TXLangBlob UninstallerCroatian();

}  // namespace XLumen
