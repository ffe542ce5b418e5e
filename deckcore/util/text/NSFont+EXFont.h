// Fonts in stored property lists:
//
//   {"EXClassName": "NSFont", "fontName": "DejaVuSans-Bold", "pointSize": 14,
//    "displayName": "DejaVu Sans Bold", "familyName": "DejaVu Sans"}
//
// Reading: the size is "pointSize" (absent or not finite: 11; not positive: 12); the font is the
// installed face named "fontName", else the description's family through
// convertedFontWithDictionary with "Helvetica" as replacement, else the user font. Whenever the
// named face is missing here the answer keeps the stored names, so it is written back as it was
// read. The descriptions stored before fonts had this form (the same keys without "EXClassName")
// read the same way.
//
// The font class record is also known under the stored name "NSFont" and makes fonts from such
// dictionaries by name, as the other platform values do.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/text/Font.h"

inline constexpr const char* EXFontClassName = "NSFont";
inline constexpr const char* EXFontDisplayNameKey = "displayName";
// The size of a stored font without one.
inline constexpr double EXFontDefaultStoredSize = 11;

// The stored dictionary of a font; null for no font.
plat::Value extraDictionaryWithFont(const plat::Font* font);
// The font of a stored dictionary (see above); null only for a value that is not a dictionary
// and when no font at all can be made.
plat::Ref<plat::Font> fontWithExtraDictionary(const plat::Value& stored);
