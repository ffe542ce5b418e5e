// Mac OS Roman, the encoding of the original's Pascal strings, four-character codes and older
// files: one byte per character, ASCII below 0x80.
#pragma once

#include <cstdint>

namespace plat {

// The character of a byte.
char32_t macRomanToUnicode(uint8_t byte);
// The byte of a character, or -1 when Mac OS Roman lacks it.
int unicodeToMacRoman(char32_t c);

} // namespace plat
