// Pango for the platform's own text drawing (plain text in one font): the font description of a
// Font and a layout's text and wrapping width, shared by the text layout functions and the
// themed controls. Private to the platform library: it brings in Pango's headers.
#pragma once

#include <pango/pango.h>
#include <string_view>

namespace plat {

class Font;

// The description of `font`'s family, bold and italic traits and size (a size that is not finite
// or not positive reads as 12; sizes are capped at 100,000 points). The caller frees it.
PangoFontDescription* pangoDescriptionOfFont(const Font& font);
// Sets `text` (invalid UTF-8 bytes become replacement characters) and, when `wrapWidth` is
// positive and finite, wraps lines at that width on words, else characters.
void setPangoLayoutText(PangoLayout* layout, std::string_view text, double wrapWidth);

} // namespace plat
