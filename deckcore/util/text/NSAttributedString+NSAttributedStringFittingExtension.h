// Styled text cut to fit a box: the lines that fit, ended with an ellipsis ("…", U+2026) in the
// attributes of the last character kept.
//
//   auto storage = textStorageFromAttributedString(*text, { 200, 40 });
//   storage->layoutManagers()[0]->drawGlyphsForGlyphRange(...);   // laid out, ready to draw
//
// Cuts fall between whole characters (grapheme clusters: a surrogate pair, a base with its
// marks, an emoji sequence), never inside one.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <string_view>

namespace plat {
class AttributedString;
class TextStorage;
} // namespace plat

// A new storage holding the string when it fits `size`, else the part that fits followed by the
// ellipsis. The storage keeps its layout manager and container (of `size`, a new container's
// padding) attached. When the ellipsis fits after no character of the last visible line, or no
// line fits at all, the storage holds the ellipsis alone (in the attributes of the last visible
// character, else of the first one).
plat::Ref<plat::TextStorage> textStorageFromAttributedString(const plat::AttributedString& string, plat::Size size);

// The ellipsis that marks a cut.
inline constexpr char16_t KXEllipsisCharacter = 0x2026;

// Whether `position` lies between two whole characters of `text` (grapheme clusters: never
// inside a surrogate pair, between a character and its combining marks, variation selectors or
// emoji modifiers, around a zero-width joiner, inside a pair of regional indicators or a Hangul
// syllable, or between CR and LF). The ends of the text are boundaries.
bool quorIsCharacterBoundary(std::u16string_view text, size_t position);
// The nearest boundary at or before `position` (positions past the end read as the end).
size_t quorCharacterBoundaryAtOrBefore(std::u16string_view text, size_t position);
