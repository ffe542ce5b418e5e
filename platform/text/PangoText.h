// Pango for the platform's text: the per-thread context every layout is made in (72 units an
// inch, no hinting of outlines or metrics, unrounded positions), the font description of a Font,
// our Font for one of Pango's, and a layout's text and wrapping width. Shared by the plain text
// layout functions, the themed controls and the layout manager. Private to the platform library:
// it brings in Pango's headers.
#pragma once

#include <pango/pango.h>
#include <string_view>

namespace plat {

class Font;

// The calling thread's Pango context (Pango's font maps and contexts are not thread-safe).
PangoContext* pangoLayoutContext();

// The description that names exactly `font`'s face: the face's own family, weight and width
// classes and slant (a substitute, or a font keeping stored names, is described by the face it
// draws with), and the size as an absolute size (a size that is not finite or not positive reads
// as 12; sizes are capped at 100,000 points). The caller frees it.
PangoFontDescription* pangoDescriptionOfFont(const Font& font);
// Our font for a font Pango chose (the face by file and face index, the size and matrix), cached
// per Pango font; null for a font that is not a face file. The answer lives as long as the
// thread's context.
Font* fontOfPangoFont(PangoFont* font);
// Underline and strikethrough position (positive: above the baseline) and thickness in points,
// from the font's metrics.
struct PangoDecorationMetrics {
    double underlinePosition = 0, underlineThickness = 0;
    double strikethroughPosition = 0, strikethroughThickness = 0;
};
PangoDecorationMetrics pangoDecorationMetrics(PangoFont* font);
// Sets `text` (invalid UTF-8 bytes become replacement characters) and, when `wrapWidth` is
// positive and finite, wraps lines at that width on words, else characters.
void setPangoLayoutText(PangoLayout* layout, std::string_view text, double wrapWidth);

} // namespace plat
