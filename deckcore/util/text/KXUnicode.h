// Text helpers under the string extensions: UTF-8 and UTF-16 conversion, code points at
// UTF-16 positions and simple case folding (Mac OS Roman is platform/foundation/MacRoman.h).
//
// Strings are UTF-8 std::string; positions and lengths that the string operations hand out
// count UTF-16 code units, as the original's strings did. Conversions never fail: a byte
// sequence that is not UTF-8 and a surrogate without its partner each become U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char32_t KXReplacementCharacter = 0xFFFD;

bool KXIsValidUTF8(std::string_view text);
std::u16string KXUTF16FromUTF8(std::string_view text);
std::string KXUTF8FromUTF16(std::u16string_view text);
// The number of UTF-16 code units of the text (after the same repair as KXUTF16FromUTF8).
size_t KXUTF16Length(std::string_view text);

void KXAppendUTF8(std::string& out, char32_t c);
void KXAppendUTF16(std::u16string& out, char32_t c);

// The character at a position: a surrogate pair counts as one character of two units, a lone
// surrogate as itself. `units` receives its length (0 at or past the end, where the answer is 0).
char32_t KXCodePointAt(std::u16string_view text, size_t position, size_t* units = nullptr);
// The character that ends just before `position` (0 with no units when position is 0).
char32_t KXCodePointBefore(std::u16string_view text, size_t position, size_t* units = nullptr);

// Simple (one-to-one) case folding, as the case-insensitive searches compare: "ß" stays
// itself, final and ordinary sigma fold together.
char32_t KXFoldCase(char32_t c);
// The UTF-8 text with each character folded so: equal answers compare equal without regard to
// case.
std::u32string KXFoldedString(std::string_view text);
