// The small tokenizer of attribute texts: runs of characters from a set, and the token tree that
// splits a text by a list of character sets, one set per level.
//
// Token tree: level 0 splits the text into tokens that are maximal runs of characters of set 0;
// the text between one token and the next is split the same way at level 1 with set 1, and so
// on. Each level-0 entry is the token itself (a string) when the text after it yields no deeper
// tokens, or else an array of the deeper entries followed by the token. A token directly
// preceded by a minus sign takes the sign in. Text before the first token is ignored.
//
// (The SVG attributes of outlines are read with the full SVG grammar, see KXSVGPathParser.h;
// the token tree serves callers that split simple keyed texts.)
#pragma once

#include "platform/runtime/Value.h"
#include "platform/text/CharacterSet.h"

#include <span>
#include <string_view>

// The first maximal run of characters of the set (positions in UTF-16 units), or a range whose
// location is KXNotFound.
plat::Range rangeOfCharacterSequenceFromSet(std::string_view text, const plat::CharacterSet& set);
// The token tree of the text at `level` (an array), or null when the text is empty, the level
// has no set, or no token is found.
plat::Value nodeTreeWithCurrentRecurseLevelCharacterSets(
    std::string_view text, size_t level, std::span<const plat::CharacterSet> sets);
