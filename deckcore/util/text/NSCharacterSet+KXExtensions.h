// Two shared character sets of the core, each made on first request and kept for the life of
// the process (safe when several threads ask first).
#pragma once

#include "platform/text/CharacterSet.h"

// Line ends only: U+000A to U+000D, U+0085, U+2028 and U+2029.
const plat::CharacterSet& quorNewlineCharacterSet();
// The line ends plus the characters of ".,;!?".
const plat::CharacterSet& quorNewlineAndPunctuationCharacterSet();
