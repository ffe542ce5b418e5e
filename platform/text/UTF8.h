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

} // namespace plat
