// Reading UTF-8 one character at a time, with the replacement rule every reader of text in the
// system shares (so that a malformed byte counts the same everywhere), and writing it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes the character starting at byte `i` (less than the text's size) into `out` and answers
// the index after it. A malformed sequence answers U+FFFD for its longest valid beginning (at
// least one byte), so that the bytes after it are read again as the start of the next character.
size_t decodeUTF8(std::string_view s, size_t i, char32_t& out);

// Appends the character's UTF-8 bytes; a surrogate or a value above U+10FFFF is written as U+FFFD.
void appendUTF8(std::string& out, char32_t c);

// UTF-8 to UTF-16: malformed bytes become U+FFFD by the rule above, each replacement one unit.
std::u16string utf16FromUTF8(std::string_view text);
// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD, so text written and read back
// keeps its length in units.
std::string utf8FromUTF16(std::u16string_view text);

} // namespace plat
