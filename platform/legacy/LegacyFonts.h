// Whether a font family that an older stack names can be had here. A family is available when
// fontconfig has it installed, or binds it "same" to a face made to its metrics (fonts-liberation2:
// Arial is Liberation Sans, Times New Roman Liberation Serif, Courier New Liberation Mono), so that
// texts keep their line breaks. A family fontconfig only falls back from (the older machines'
// "Charcoal") is not available: the import's own fallbacks apply.
#pragma once

#include "platform/text/Font.h"

#include <string>
#include <string_view>

namespace plat {

// The installed family that stands for `family` (the family itself, or its metric-compatible
// face), or empty when there is none.
std::string legacyAvailableFontFamily(std::string_view family);
inline bool legacyFontFamilyIsAvailable(std::string_view family) { return !legacyAvailableFontFamily(family).empty(); }
// The regular face of that family at `size` (a size of 0 or less means 12), or null.
Ref<Font> legacyFontWithFamily(std::string_view family, double size);

} // namespace plat
