// Pronunciations for words the recognizer's dictionary does not hold: espeak-ng spells a word in
// its own phoneme names, and these are turned into the phones of the acoustic model (the
// 39-phone ARPAbet set of the US English model).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// `phonemes` is one word as espeak-ng spells it with a separator between phoneme names (stress
// and length marks may stand before a name; a blank may separate parts of the word). Answers the
// model's phones joined by single blanks, or nothing when a phoneme has no counterpart or the
// word has no phone at all.
std::optional<std::string> modelPhonesForEspeakPhonemes(std::string_view phonemes, char separator = '_');

} // namespace plat
