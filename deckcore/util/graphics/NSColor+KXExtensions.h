// Colours as short texts and as dictionaries, as stored values write and read them back.
//
//   "0.200000 0.400000 0.600000 1.000000"   red, green, blue, alpha
//   "g0.5" / "g0.5 0.25"                     a grey level, with an optional alpha
//   {"r": 1, "g": 0.5, "b": 0, "a": 1}       a colour; {"w": 0.5, "a": 1} a grey
//
// The colour class is our graphics layer's `plat::Color`. Numbers are written and read in the
// same form whatever the process's locale (always a decimal point).
#pragma once

#include "platform/graphics/Color.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

// The colour's red, green, blue and alpha written "%f %f %f %f" (six decimals each). A colour
// of an RGB space gives its own components; another gives the sRGB values it draws with.
std::string quorStringRepresentation(const plat::Color& color);

// A device RGB colour read from a colour text; null for no text. The slots start as opaque
// black and the text, split at single blanks, fills them in order (a grey text's level fills
// red, green and blue): the empty text is opaque black, numbers beyond the fourth are ignored,
// and a token that is no number reads as 0.
plat::Ref<plat::Color> quorColorWithString(const std::optional<std::string>& text);

// The number under `key` of a colour dictionary as a float; 0 when it is absent or no number.
float quorValueForColorComponentName(const std::string& key, const plat::Value& dictionary);

// A calibrated colour from a colour dictionary: a calibrated grey from "w" and "a" when "w" is
// there, else a calibrated RGB colour from "r", "g", "b" and "a". A missing component counts as
// 0 (alpha too: a dictionary without "a" gives a transparent colour).
plat::Ref<plat::Color> quorColorWithDictionary(const plat::Value& dictionary);
