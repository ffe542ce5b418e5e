// Reading UTF-8 one character at a time, with the replacement rule every reader of text in the
// system shares (so that a malformed byte counts the same everywhere).
#pragma once

#include <cstddef>
#include <string_view>

namespace plat {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes the character starting at byte `i` (less than the text's size) into `out` and answers
// the index after it. A malformed sequence answers U+FFFD for its longest valid beginning (at
// least one byte), so that the bytes after it are read again as the start of the next character.
size_t decodeUTF8(std::string_view s, size_t i, char32_t& out);

} // namespace plat
