// The OEM code pages of DOS short names: cameras and PCs store an 8.3 name's bytes from 0x80 up in
// the code page of the machine that wrote it (850 in western Europe, 437 in the US).
#pragma once

#include <cstdint>
#include <string>

namespace XCore {

enum : int { kCodePage437 = 437, kCodePage850 = 850 };
constexpr int kDefaultCodePage = kCodePage850;

// Whether codePage has a table here.
bool XKnownCodePage(int codePage);
// The character of byte b (>= 0x80) in codePage, as UTF-8; an unknown code page takes Latin-1.
std::string XOemCharToUtf8(uint8_t b, int codePage);
// The byte codePage stores the character c as, or 0 when it has none.
uint8_t XUnicodeToOem(char32_t c, int codePage);

}  // namespace XCore
